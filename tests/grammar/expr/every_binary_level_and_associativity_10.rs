a >> b >= c
