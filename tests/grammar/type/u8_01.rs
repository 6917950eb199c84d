u8
