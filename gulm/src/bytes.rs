//! Primitive parsers over bytes, for binary formats.
//!
//! A `Gulm` made from bytes (`&[u8]`, `Vec<u8>`, `b"…"`; see
//! [`Source`](crate::input::Source)) is read byte by byte. Its positions are
//! byte offsets (`byte 12`), and [`Error::report_bytes`] shows a failure in
//! a hex excerpt. `#[parser]`, `switch!`, the combinators that only try
//! parsers ([`many`](crate::many), [`optional`](crate::optional),
//! [`label`](crate::label), …) and the furthest-failure bookkeeping work on
//! it as on text; the primitives here read it. Like the text primitives,
//! they consume nothing when they fail and report at the position where
//! they stood.
//!
//! ```
//! use gulm::bytes::{be_u16, byte, le_u32, tag, take};
//! use gulm::{parser, Gulm, Result};
//!
//! /// A made-up record: magic, a version byte, a big-endian length, the
//! /// payload and a little-endian checksum.
//! #[parser]
//! fn record<'a>(input: &mut Gulm<&'a [u8]>) -> Result<(&'a [u8], u32)> {
//!     tag(b"RC")?;
//!     byte(1)?;
//!     let len = be_u16()?;
//!     let payload = take(usize::from(len))?;
//!     Ok((payload, le_u32()?))
//! }
//!
//! let data = [b'R', b'C', 1, 0, 3, b'a', b'b', b'c', 0x78, 0x56, 0x34, 0x12];
//! assert_eq!(record(&mut Gulm::new(&data[..])), Ok((&b"abc"[..], 0x1234_5678)));
//!
//! let error = record(&mut Gulm::new(&data[..10])).unwrap_err();
//! assert_eq!(error.to_string(), "byte 8: le_u32: expected little-endian u32, found only 2 bytes before the end");
//! ```
//!
//! [`Error::report_bytes`]: crate::Error::report_bytes

use std::borrow::Cow;
use std::fmt::Display;

use crate::combinators::{matched_nothing, room_for};
use crate::error::Result;
use crate::expected::Expected;
use crate::parser;
use crate::source::{Binary, BinarySlice};
use crate::stream::{fail, fail_with, Gulm};
use crate::traced::run;

mod bits;
mod bounded;
mod order;
mod runs;

pub use bits::{bits, BitField, Bits};
pub use bounded::{bounded, length_value};
pub use order::{i16, i32, i64, u16, u32, u64, Endian};
pub use runs::{array, one_of, recognize, rest, satisfy, take_till, take_while, take_while1};

/// Fails under the name `parser` where more bytes were needed than are
/// left, after recording `what` among what the input expected. Some bytes
/// are left but too few: that is said in a message of its own, which
/// tells more than the byte that stands there.
#[cold]
#[inline(never)]
fn short<I: Binary, T>(input: &mut Gulm<I>, parser: &'static str, what: Expected) -> Result<T> {
    let left = input.rest_bytes().len();
    if left == 0 {
        return fail(input, parser, what);
    }
    let message = match left {
        1 => format!("expected {what}, found only 1 byte before the end"),
        _ => format!("expected {what}, found only {left} bytes before the end"),
    };
    input.note_expected(what);
    let at = input.position();
    Err(input.fail(at, parser, message))
}

/// Names `n` bytes for an error message.
fn bytes_label(n: usize) -> Expected {
    Expected::Label(Cow::Owned(if n == 1 { "1 byte".to_string() } else { format!("{n} bytes") }))
}

/// The bodies of the primitives, shared by both ways of running them.
mod body {
    use super::*;

    #[inline]
    pub(super) fn byte<I: Binary>(input: &mut Gulm<I>, expected: u8) -> Result<u8> {
        match input.peek_byte() {
            Some(b) if b == expected => {
                input.advance_bytes(1);
                Ok(b)
            }
            _ => mismatch(input, expected),
        }
    }

    #[cold]
    #[inline(never)]
    fn mismatch<I: Binary>(input: &mut Gulm<I>, expected: u8) -> Result<u8> {
        fail(input, "byte", Expected::Byte(expected))
    }

    #[inline]
    pub(super) fn tag<'l, I: Binary>(input: &mut Gulm<I>, literal: &'l [u8]) -> Result<&'l [u8]> {
        if input.rest_bytes().starts_with(literal) {
            input.advance_bytes(literal.len());
            return Ok(literal);
        }
        differs(input, literal)
    }

    #[cold]
    #[inline(never)]
    fn differs<'l, I: Binary>(input: &mut Gulm<I>, literal: &'l [u8]) -> Result<&'l [u8]> {
        fail_with(
            input,
            "tag",
            |e| matches!(e, Expected::Bytes(b) if b.as_ref() == literal),
            || Expected::Bytes(Cow::Owned(literal.to_vec())),
        )
    }

    /// Moves over `n` bytes and returns where they start.
    #[inline]
    pub(super) fn take<I: Binary>(input: &mut Gulm<I>, n: usize) -> Result<usize> {
        let start = input.position().offset;
        if input.rest_bytes().len() < n {
            return short(input, "take", bytes_label(n));
        }
        input.advance_bytes(n);
        Ok(start)
    }

    /// Reads a length with `length`, moves over that many bytes and
    /// returns where they lie.
    #[inline]
    pub(super) fn length_data<I: Binary, N: Copy + Display>(
        input: &mut Gulm<I>,
        length: impl FnOnce(&mut Gulm<I>) -> Result<N>,
    ) -> Result<(usize, usize)>
    where
        usize: TryFrom<N>,
    {
        let at = input.position();
        let n = length(input)?;
        let n = match usize::try_from(n) {
            Ok(n) => n,
            Err(_) => return Err(input.fail(at, "length_data", format!("length {n} is not a size"))),
        };
        let start = input.position().offset;
        if input.rest_bytes().len() < n {
            return short(input, "length_data", bytes_label(n));
        }
        input.advance_bytes(n);
        Ok((start, start + n))
    }

    /// Reads the next `N` bytes, or fails under `parser` expecting `what`.
    #[inline]
    pub(super) fn read<I: Binary, const N: usize>(
        input: &mut Gulm<I>,
        parser: &'static str,
        what: &'static str,
    ) -> Result<[u8; N]> {
        match input.rest_bytes().get(..N).and_then(|head| <[u8; N]>::try_from(head).ok()) {
            Some(bytes) => {
                input.advance_bytes(N);
                Ok(bytes)
            }
            None => short(input, parser, Expected::Label(Cow::Borrowed(what))),
        }
    }
}

// The integers the byte primitives read: the function's name, its type,
// the conversion from its bytes, how many bytes (in words) and what it is.
// The public primitives are made from this list by the `integers` macro.
macro_rules! with_integers {
    ($make:ident) => {
        $make! {
            u8: u8, from_be_bytes, "byte", "u8";
            i8: i8, from_be_bytes, "byte", "i8";
            be_u16: u16, from_be_bytes, "2 bytes", "big-endian u16";
            be_u32: u32, from_be_bytes, "4 bytes", "big-endian u32";
            be_u64: u64, from_be_bytes, "8 bytes", "big-endian u64";
            be_i16: i16, from_be_bytes, "2 bytes", "big-endian i16";
            be_i32: i32, from_be_bytes, "4 bytes", "big-endian i32";
            be_i64: i64, from_be_bytes, "8 bytes", "big-endian i64";
            le_u16: u16, from_le_bytes, "2 bytes", "little-endian u16";
            le_u32: u32, from_le_bytes, "4 bytes", "little-endian u32";
            le_u64: u64, from_le_bytes, "8 bytes", "little-endian u64";
            le_i16: i16, from_le_bytes, "2 bytes", "little-endian i16";
            le_i32: i32, from_le_bytes, "4 bytes", "little-endian i32";
            le_i64: i64, from_le_bytes, "8 bytes", "little-endian i64";
        }
    };
}

/// The byte `expected`.
///
/// ```
/// use gulm::bytes::byte;
/// use gulm::Gulm;
///
/// let mut input = Gulm::new(&[0x1a, 0x0a][..]);
/// assert_eq!(byte(&mut input, 0x1a), Ok(0x1a));
/// let error = byte(&mut input, 0x1a).unwrap_err();
/// assert_eq!(error.to_string(), "byte 1: byte: expected 0x1a, found 0x0a");
/// ```
#[inline]
pub fn byte<I: Binary>(input: &mut Gulm<I>, expected: u8) -> Result<u8> {
    run(input, "byte", |input| body::byte(input, expected))
}

/// The exact bytes `literal`; returns them. When they differ, the message
/// shows as many bytes as the literal has (the error's
/// [`found`](crate::Error::found) is the first of them).
///
/// ```
/// use gulm::bytes::tag;
/// use gulm::Gulm;
///
/// let mut input = Gulm::new(&b"IHDRIDAT"[..]);
/// assert_eq!(tag(&mut input, b"IHDR"), Ok(&b"IHDR"[..]));
/// let error = tag(&mut input, b"IEND").unwrap_err();
/// assert_eq!(error.to_string(), "byte 4: tag: expected b\"IEND\", found b\"IDAT\"");
/// ```
#[inline]
pub fn tag<'l, I: Binary>(input: &mut Gulm<I>, literal: &'l [u8]) -> Result<&'l [u8]> {
    run(input, "tag", |input| body::tag(input, literal))
}

/// The next `n` bytes, borrowed from the input: for `Gulm<&'a [u8]>` a
/// `&'a [u8]` (see [`BinarySlice`]). Fails, consuming nothing, when fewer
/// are left.
///
/// ```
/// use gulm::bytes::take;
/// use gulm::Gulm;
///
/// let mut input = Gulm::new(&[1, 2, 3][..]);
/// assert_eq!(take(&mut input, 2), Ok(&[1, 2][..]));
/// let error = take(&mut input, 2).unwrap_err();
/// assert_eq!(error.to_string(), "byte 2: take: expected 2 bytes, found only 1 byte before the end");
/// assert_eq!(input.rest_bytes(), [3]);
/// ```
#[inline(always)]
pub fn take<'s, I: BinarySlice<'s>>(input: &'s mut Gulm<I>, n: usize) -> Result<I::Slice> {
    let start = run(input, "take", |input| body::take(input, n))?;
    let input: &'s Gulm<I> = input;
    Ok(input.cut_bytes(start, start + n))
}

/// A length read by `length`, then that many bytes, borrowed from the
/// input like [`take`]'s. The length may be of any integer type that
/// converts to `usize`; a negative one is an error at the length. When
/// fewer bytes are left, it fails at the data's start, after the length.
///
/// ```
/// use gulm::bytes::{be_u16, length_data, u8};
/// use gulm::Gulm;
///
/// let mut input = Gulm::new(&[0, 2, b'h', b'i', 9][..]);
/// assert_eq!(length_data(&mut input, be_u16), Ok(&b"hi"[..]));
/// let error = length_data(&mut Gulm::new(&[5, 1][..]), u8).unwrap_err();
/// assert_eq!(error.to_string(), "byte 1: length_data: expected 5 bytes, found only 1 byte before the end");
/// ```
#[inline(always)]
pub fn length_data<'s, I: BinarySlice<'s>, N: Copy + Display>(
    input: &'s mut Gulm<I>,
    length: impl FnOnce(&mut Gulm<I>) -> Result<N>,
) -> Result<I::Slice>
where
    usize: TryFrom<N>,
{
    let (start, end) = run(input, "length_data", |input| body::length_data(input, length))?;
    let input: &'s Gulm<I> = input;
    Ok(input.cut_bytes(start, end))
}

/// A count read by `count`, then that many values of `item`. Fails with
/// `item`'s error when one of them fails; a negative count is an error at
/// the count. Works on text as well as bytes.
///
/// The count comes from the input and is not trusted: the vector starts
/// with room for a few KiB of items at most and grows as they arrive, and
/// an item that matches nothing while more are required is an error ("the
/// item matched nothing, and 2 more are required: it would match nothing
/// again") rather than a count run down without reading.
///
/// ```
/// use gulm::bytes::{be_u16, length_count, u8};
/// use gulm::Gulm;
///
/// let mut input = Gulm::new(&[2, 0, 7, 1, 0][..]);
/// assert_eq!(length_count(&mut input, u8, be_u16), Ok(vec![7, 256]));
/// let error = length_count(&mut Gulm::new(&[2, 0, 7, 1][..]), u8, be_u16).unwrap_err();
/// assert_eq!(error.to_string(), "byte 3: be_u16: expected big-endian u16, found only 1 byte before the end");
/// ```
#[parser(raw)]
pub fn length_count<I, N: Copy + Display, T>(
    input: &mut Gulm<I>,
    count: impl FnOnce(&mut Gulm<I>) -> Result<N>,
    mut item: impl FnMut(&mut Gulm<I>) -> Result<T>,
) -> Result<Vec<T>>
where
    usize: TryFrom<N>,
{
    let at = input.position();
    let n = count()?;
    let n = match usize::try_from(n) {
        Ok(n) => n,
        Err(_) => return Err(input.fail(at, "length_count", format!("count {n} is not a size"))),
    };
    let mut items = room_for(input, n);
    for done in 1..=n {
        let start = input.position();
        items.push(item()?);
        if input.position().offset == start.offset && done < n {
            return Err(matched_nothing(input, start, "length_count", n - done));
        }
    }
    Ok(items)
}

macro_rules! integers {
    ($($name:ident: $t:ty, $from:ident, $n:literal, $what:literal;)*) => {$(
        #[doc = concat!("A ", $what, ", read from the next ", $n, "; fails, consuming nothing, when fewer are left.")]
        #[doc = ""]
        #[doc = "See the [module](self) for an example."]
        #[inline]
        pub fn $name<I: Binary>(input: &mut Gulm<I>) -> Result<$t> {
            run(input, stringify!($name), |input| body::read(input, stringify!($name), $what).map(<$t>::$from))
        }
    )*};
}

with_integers!(integers);

#[cfg(test)]
mod tests {
    use super::*;
    use crate::{many, parse_expected, parse_span, switch, Options, Trace};

    type Run = fn(&mut Gulm<&[u8]>) -> Result<String>;

    fn show<T: std::fmt::Debug>(r: Result<T>) -> Result<String> {
        r.map(|v| format!("{v:?}"))
    }

    /// (label, parser, input, value or full error text, bytes consumed)
    type Case = (&'static str, Run, &'static [u8], core::result::Result<&'static str, &'static str>, usize);

    const CASES: &[Case] = &[
        ("byte", |i| show(byte(i, 0)), b"\0\x01", Ok("0"), 1),
        ("byte at end", |i| show(byte(i, 0)), b"", Err("byte 0: byte: expected 0x00, found end of input"), 0),
        ("tag", |i| show(tag(i, b"\x89PNG")), b"\x89PNG\r\n", Ok("[137, 80, 78, 71]"), 4),
        (
            "tag short",
            |i| show(tag(i, b"\x89PNG")),
            b"\x89P",
            Err("byte 0: tag: expected b\"\\x89PNG\", found b\"\\x89P\", then end of input"),
            0,
        ),
        (
            "tag differs late",
            |i| show(tag(i, b"RIFF")),
            b"RIFZ\0",
            Err("byte 0: tag: expected b\"RIFF\", found b\"RIFZ\""),
            0,
        ),
        ("tag empty", |i| show(tag(i, b"")), b"x", Ok("[]"), 0),
        ("take none", |i| show(take(i, 0)), b"", Ok("[]"), 0),
        ("take all", |i| show(take(i, 3)), b"abc", Ok("[97, 98, 99]"), 3),
        (
            "take past the end",
            |i| show(take(i, 4)),
            b"abc",
            Err("byte 0: take: expected 4 bytes, found only 3 bytes before the end"),
            0,
        ),
        ("u8", |i| show(u8(i)), b"\xff", Ok("255"), 1),
        ("i8", |i| show(i8(i)), b"\xff", Ok("-1"), 1),
        ("be_u16", |i| show(be_u16(i)), b"\x12\x34", Ok("4660"), 2),
        ("le_u16", |i| show(le_u16(i)), b"\x12\x34", Ok("13330"), 2),
        ("be_i16", |i| show(be_i16(i)), b"\xff\xfe", Ok("-2"), 2),
        ("le_i16", |i| show(le_i16(i)), b"\xfe\xff", Ok("-2"), 2),
        ("be_u32", |i| show(be_u32(i)), b"\x00\x00\x01\x00", Ok("256"), 4),
        ("le_u32", |i| show(le_u32(i)), b"\x00\x01\x00\x00", Ok("256"), 4),
        ("be_i32", |i| show(be_i32(i)), b"\x80\0\0\0", Ok("-2147483648"), 4),
        ("le_i32", |i| show(le_i32(i)), b"\0\0\0\x80", Ok("-2147483648"), 4),
        ("be_u64", |i| show(be_u64(i)), b"\x01\0\0\0\0\0\0\x02", Ok("72057594037927938"), 8),
        ("le_u64", |i| show(le_u64(i)), b"\x02\0\0\0\0\0\0\x01", Ok("72057594037927938"), 8),
        ("be_i64", |i| show(be_i64(i)), b"\xff\xff\xff\xff\xff\xff\xff\xff", Ok("-1"), 8),
        ("le_i64", |i| show(le_i64(i)), b"\0\0\0\0\0\0\0\x80", Ok("-9223372036854775808"), 8),
        (
            "be_u32 short",
            |i| show(be_u32(i)),
            b"\x01\x02\x03",
            Err("byte 0: be_u32: expected big-endian u32, found only 3 bytes before the end"),
            0,
        ),
        (
            "le_u64 at end",
            |i| show(le_u64(i)),
            b"",
            Err("byte 0: le_u64: expected little-endian u64, found end of input"),
            0,
        ),
        ("length_data", |i| show(length_data(i, u8)), b"\x02ab!", Ok("[97, 98]"), 3),
        ("length_data empty", |i| show(length_data(i, be_u32)), b"\0\0\0\0", Ok("[]"), 4),
        (
            "length_data negative",
            |i| show(length_data(i, i8)),
            b"\xffab",
            Err("byte 0: length_data: length -1 is not a size"),
            1,
        ),
        (
            "length_data short",
            |i| show(length_data(i, be_u16)),
            b"\0\x05abc",
            Err("byte 2: length_data: expected 5 bytes, found only 3 bytes before the end"),
            2,
        ),
        ("length_count", |i| show(length_count(i, u8, be_u16)), b"\x02\0\x01\0\x02", Ok("[1, 2]"), 5),
        ("length_count zero", |i| show(length_count(i, u8, be_u16)), b"\x00\x01", Ok("[]"), 1),
        (
            "length_count huge",
            |i| show(length_count(i, be_u32, u8)),
            b"\xff\xff\xff\xff\x01",
            Err("byte 5: u8: expected u8, found end of input"),
            5,
        ),
        (
            "length_count of items that match nothing",
            |i| show(length_count(i, u8, |i| take(i, 0))),
            b"\x03ab",
            Err(
                "byte 1: length_count: the item matched nothing, and 2 more are required: it would match nothing again",
            ),
            1,
        ),
        (
            "length_count of one item that matches nothing",
            |i| show(length_count(i, u8, |i| take(i, 0))),
            b"\x01ab",
            Ok("[[]]"),
            1,
        ),
        ("eof", |i| show(crate::eof(i)), b"", Ok("()"), 0),
    ];

    #[test]
    fn byte_primitives_read_consume_and_fail_as_documented() {
        for &(label, run, data, expected, consumed) in CASES {
            let mut input = Gulm::new(data);
            let got = run(&mut input).map_err(|e| e.to_string());
            assert_eq!(got, expected.map(String::from).map_err(String::from), "{label}");
            assert_eq!(input.position(), crate::Position::byte(consumed), "{label}");
        }
    }

    /// A chunk: a big-endian length, a four-byte type and the data.
    #[crate::parser(raw)]
    fn chunk<'a>(input: &mut Gulm<&'a [u8]>) -> Result<(&'a [u8], &'a [u8])> {
        let len = be_u32()?;
        let kind = switch! {
            t @ tag(b"IHDR") | t @ tag(b"IEND") => t,
            _ => parse_expected!(),
        };
        Ok((kind, take(len as usize)?))
    }

    #[test]
    fn parser_functions_and_switch_run_on_bytes_with_the_text_bookkeeping() {
        let data: &[u8] = b"\0\0\0\x01IHDRx\0\0\0\0IEND\0\0\0\0IDAT";
        let mut input = Gulm::new(data);
        let chunks = many(&mut input, chunk).unwrap_err();
        // Both tags were looked for at byte 21 by muted attempts.
        assert_eq!(chunks.to_string(), "byte 21: chunk: expected b\"IHDR\" or b\"IEND\", found b\"IDAT\"");
        assert_eq!(input.position(), crate::Position::byte(21));

        let options = Options { debugger: Some(Box::new(Trace::new())), stacked_context: true, ..Options::default() };
        let mut input = Gulm::with_options(&data[..9], options);
        assert_eq!(chunk(&mut input), Ok((&b"IHDR"[..], &b"x"[..])));
        let trace = input.debugger::<Trace>().unwrap().to_string();
        assert!(trace.starts_with("> chunk\n  > be_u32\n  < be_u32 ok bytes 0-4\n"), "{trace}");
        assert!(trace.ends_with("  > take\n  < take ok bytes 8-9\n< chunk ok bytes 0-9\n"), "{trace}");
    }

    #[test]
    fn cut_and_alt_work_on_bytes_as_on_text() {
        let record = |i: &mut Gulm<&[u8]>| tag(i, b"RC").map(|_| 1);
        let other = |i: &mut Gulm<&[u8]>| tag(i, b"R\x01").map(|_| 2);
        assert_eq!(crate::alt(&mut Gulm::new(&b"R\x01"[..]), (record, other)), Ok(2));
        // A failure under `cut` is final, also where it consumed nothing.
        let committed = |i: &mut Gulm<&[u8]>| crate::cut(i, record);
        let error = crate::alt(&mut Gulm::new(&b"R\x01"[..]), (committed, other)).unwrap_err();
        assert_eq!(error.to_string(), "byte 0: tag: expected b\"RC\", found b\"R\\x01\"");
        assert!(error.is_cut());
    }

    #[test]
    fn owned_bytes_are_read_like_borrowed_ones() {
        #[crate::parser(raw)]
        fn pair(input: &mut Gulm<Vec<u8>>) -> Result<(u16, Vec<u8>)> {
            let n = le_u16()?;
            let rest = input.slice_bytes(parse_span!()).to_vec();
            Ok((n, rest))
        }
        let mut input = Gulm::new(vec![1, 2, 3]);
        assert_eq!(pair(&mut input), Ok((0x0201, vec![1, 2])));
        assert_eq!(take(&mut input, 1), Ok(&[3][..]));
        assert_eq!(input.source_bytes(), [1, 2, 3]);
    }
}
