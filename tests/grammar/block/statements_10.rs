{ static S: u8 = 0; static || 1 }
