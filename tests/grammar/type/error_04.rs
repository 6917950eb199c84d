Vec<u8
