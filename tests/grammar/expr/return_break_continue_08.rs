yield a + b
