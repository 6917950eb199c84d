extern "C" { fn f(x: i32, ...) -> i32; static X: u8; safe fn g(); unsafe static mut Y: u8; type T; }
