a || b && c || d
