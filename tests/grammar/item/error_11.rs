struct S<T T>;
