type B: Clone + Send where Self: Sized;
