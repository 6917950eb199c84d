f(|x| x, y)
