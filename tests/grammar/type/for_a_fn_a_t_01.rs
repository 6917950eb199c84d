for<'a> Fn(&'a T)
