{ union U { a: u8 } union.a }
