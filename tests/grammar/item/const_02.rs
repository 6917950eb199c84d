const C<T>: u8 = 1 where T: X;
