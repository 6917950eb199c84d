impl<T> !Send for X<T> {}
