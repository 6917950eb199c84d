a = b || c
