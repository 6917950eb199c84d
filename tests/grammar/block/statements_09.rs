{ const X: u8 = 1; const { X } }
