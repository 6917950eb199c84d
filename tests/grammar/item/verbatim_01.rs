macro m($x:expr) { $x }
