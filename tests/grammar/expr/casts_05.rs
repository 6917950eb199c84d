&x as *const T
