a <<= b >> c
