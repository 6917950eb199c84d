|x| x
