enum E<T> { A = 1, B(T), C { x: u8 }, }
