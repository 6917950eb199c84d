a += b -= c
