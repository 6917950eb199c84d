for<'a> |x: &'a T| x
