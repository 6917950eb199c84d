Some(x) | None
