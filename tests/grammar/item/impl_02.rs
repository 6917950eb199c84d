unsafe impl<T: Send> Send for X<T> where T: Sync {}
