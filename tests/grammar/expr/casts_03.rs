a * b as f64
