for<'a> fn(&'a u8)
