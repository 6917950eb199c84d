become f(x)
