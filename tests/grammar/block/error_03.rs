{ if a {} else {} as u8 }
