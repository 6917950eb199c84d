Vec<Vec<u8>>
