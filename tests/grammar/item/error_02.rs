fn f()
