pub(crate) const unsafe fn f();
