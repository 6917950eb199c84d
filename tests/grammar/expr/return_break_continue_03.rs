f(return, break)
