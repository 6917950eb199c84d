Foo { a, ref mut b, c: 1, box d, 0: e, .. }
