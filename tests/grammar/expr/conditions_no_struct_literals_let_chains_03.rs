if f(S {}) {}
