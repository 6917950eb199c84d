<T as Tr>::f(x)
