a < b | c
