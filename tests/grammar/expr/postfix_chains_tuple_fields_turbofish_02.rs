f(a)(b)[c]
