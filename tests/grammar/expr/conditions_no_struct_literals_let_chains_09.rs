if let A = b == c {}
