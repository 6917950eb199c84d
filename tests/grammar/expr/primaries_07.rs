#[a] x + #[b] y.f()
