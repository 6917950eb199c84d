match S { a, b } {}
