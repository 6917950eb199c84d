pub mod m { #![allow(x)] use super::*; }
