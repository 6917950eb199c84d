a as u8 as u16
