Self { x }
