a::m! { x }
