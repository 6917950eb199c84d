&'a mut T
