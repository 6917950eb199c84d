'a: x
