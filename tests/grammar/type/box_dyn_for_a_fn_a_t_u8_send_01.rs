Box<dyn for<'a> Fn(&'a T) -> u8 + Send>
