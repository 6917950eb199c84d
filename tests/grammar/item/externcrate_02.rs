extern crate self as _me;
