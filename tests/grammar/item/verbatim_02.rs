pub macro n { () => {} }
