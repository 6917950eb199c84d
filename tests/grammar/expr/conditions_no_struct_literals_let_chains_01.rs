if a == S {}
