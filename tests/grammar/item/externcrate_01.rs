extern crate alloc as a;
