a..=b
