*mut [u8]
