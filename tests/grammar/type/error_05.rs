u8 u8
