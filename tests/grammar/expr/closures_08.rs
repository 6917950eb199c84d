|x| |y| x + y
