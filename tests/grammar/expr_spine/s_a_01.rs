S { a }
