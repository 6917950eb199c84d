if let Some(x) = y && z {}
