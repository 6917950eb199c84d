for i in 0.. {}
