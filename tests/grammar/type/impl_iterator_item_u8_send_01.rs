impl Iterator<Item = u8> + Send
