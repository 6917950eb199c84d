unsafe extern "C" fn(x: i32, _: u8, ...)
