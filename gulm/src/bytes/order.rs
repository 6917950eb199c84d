//! Integers in a byte order chosen at run time.

use super::{be_i16, be_i32, be_i64, be_u16, be_u32, be_u64, le_i16, le_i32, le_i64, le_u16, le_u32, le_u64};
use crate::error::Result;
use crate::source::Binary;
use crate::stream::Gulm;

/// The order of an integer's bytes, for formats that say it in their
/// header (RIFF and RIFX, TIFF's `II` and `MM`).
#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]
pub enum Endian {
    /// The most significant byte first.
    Big,
    /// The least significant byte first.
    Little,
}

macro_rules! ordered {
    ($($name:ident: $t:ty, $be:ident, $le:ident;)*) => {$(
        #[doc = concat!("A ", stringify!($t), " in the byte order `order`: [`", stringify!($be), "`](super::", stringify!($be), ") or [`", stringify!($le), "`](super::", stringify!($le), "), whose name its errors bear.")]
        ///
        /// ```
        /// use gulm::bytes::{u32, Endian};
        /// use gulm::Gulm;
        ///
        /// let data = [0, 0, 1, 0];
        /// assert_eq!(u32(&mut Gulm::new(&data[..]), Endian::Big), Ok(256));
        /// assert_eq!(u32(&mut Gulm::new(&data[..]), Endian::Little), Ok(0x0001_0000));
        /// let error = u32(&mut Gulm::new(&data[1..]), Endian::Little).unwrap_err();
        /// assert_eq!(error.to_string(), "byte 0: le_u32: expected little-endian u32, found only 3 bytes before the end");
        /// ```
        #[inline]
        pub fn $name<I: Binary>(input: &mut Gulm<I>, order: Endian) -> Result<$t> {
            match order {
                Endian::Big => $be(input),
                Endian::Little => $le(input),
            }
        }
    )*};
}

ordered! {
    u16: u16, be_u16, le_u16;
    u32: u32, be_u32, le_u32;
    u64: u64, be_u64, le_u64;
    i16: i16, be_i16, le_i16;
    i32: i32, be_i32, le_i32;
    i64: i64, be_i64, le_i64;
}
