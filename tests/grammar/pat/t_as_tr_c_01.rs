<T as Tr>::C
