a = break x || y
