move |x| x = 1
