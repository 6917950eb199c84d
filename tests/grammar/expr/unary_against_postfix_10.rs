&mut *x
