if x == S { a: 1 } {}
