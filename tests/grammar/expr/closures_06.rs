static || 1
