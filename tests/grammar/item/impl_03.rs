default impl<T> Tr for T {}
