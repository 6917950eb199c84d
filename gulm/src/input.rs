//! The parser input and the traits through which parser functions mark,
//! describe and rewind it.

pub use crate::expected::{Expected, Found};
pub use crate::location::{ParserInfo, Position, Span};
pub use crate::source::{Binary, BinarySlice, Kind, Source, Text};
pub use crate::stream::{Gulm, Input, Options, Rewind};
