x.0u8
