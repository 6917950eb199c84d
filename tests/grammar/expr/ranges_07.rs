x = a..
