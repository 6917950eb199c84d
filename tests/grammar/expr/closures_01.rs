|a, b: T| a + b
