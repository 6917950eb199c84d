a << b + c
