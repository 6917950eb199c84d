a..b == c
