impl ! {}
