impl Sized + use<'a, T>
