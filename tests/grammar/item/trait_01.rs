pub unsafe auto trait Tr: Sized + 'static where Self: Copy { fn f(&self) -> u8; type A: Clone = u8; const C: u8 = 1; }
