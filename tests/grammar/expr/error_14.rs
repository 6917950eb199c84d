if let x = a || b {}
