Vec::<u8>
