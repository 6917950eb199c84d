Vec::<u8>::NEW
