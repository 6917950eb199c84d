Option<fn() -> u8>
