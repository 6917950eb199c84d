impl<T> Fn(T) -> u8 for X {}
