a & b == c
