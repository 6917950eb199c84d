{ #[a] x = 1; #[b] let y = 2; }
