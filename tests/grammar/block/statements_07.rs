{ #[a] struct S; S }
