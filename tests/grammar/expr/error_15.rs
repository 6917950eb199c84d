if let _ = 0..5 {}
