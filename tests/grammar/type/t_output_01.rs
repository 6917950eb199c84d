<[T]>::Output
