Foo<'a, T, 3, -1, true, {N}>
