{ #![inner] ;; x?; y }
