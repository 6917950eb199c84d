type A<'a> where Self: 'a = &'a u8;
