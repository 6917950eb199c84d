*const T
