S { a: 1 b }
