a < b > c
