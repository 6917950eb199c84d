Foo::Bar(x, ..)
