&mut (a, b)
