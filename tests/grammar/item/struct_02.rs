pub struct S<T> where T: X { pub a: T, b: u8 }
