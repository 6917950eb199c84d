//! Runs of bytes, single bytes from a set, and fixed-size takes: the byte
//! counterparts of the text combinators of the same names.

use super::{bytes_label, short};
use crate::error::Result;
use crate::expected::Expected;
use crate::parser;
use crate::source::{Binary, BinarySlice};
use crate::stream::{fail_label, Gulm};
use crate::traced::run;

/// The bodies, which return the offsets of what they consumed.
mod body {
    use super::*;

    #[inline]
    pub(super) fn take_while<I: Binary>(input: &mut Gulm<I>, mut pred: impl FnMut(u8) -> bool) -> (usize, usize) {
        let start = input.position().offset;
        let rest = input.rest_bytes();
        let len = rest.iter().position(|&b| !pred(b)).unwrap_or(rest.len());
        input.advance_bytes(len);
        (start, start + len)
    }

    #[inline]
    pub(super) fn take_while1<I: Binary>(
        input: &mut Gulm<I>,
        pred: impl FnMut(u8) -> bool,
        what: &str,
    ) -> Result<(usize, usize)> {
        let (start, end) = take_while(input, pred);
        if start == end {
            return fail_label(input, "take_while1", what);
        }
        Ok((start, end))
    }

    #[inline]
    pub(super) fn satisfy<I: Binary>(input: &mut Gulm<I>, pred: impl FnOnce(u8) -> bool, what: &str) -> Result<u8> {
        match input.peek_byte() {
            Some(b) if pred(b) => {
                input.advance_bytes(1);
                Ok(b)
            }
            _ => fail_label(input, "satisfy", what),
        }
    }
}

/// The longest run, possibly empty, of bytes that `pred` accepts,
/// borrowed from the input like [`take`](super::take)'s bytes.
///
/// ```
/// use gulm::bytes::take_while;
/// use gulm::Gulm;
///
/// let mut input = Gulm::new(&b"  \x01"[..]);
/// assert_eq!(take_while(&mut input, |b| b == b' '), Ok(&b"  "[..]));
/// assert_eq!(take_while(&mut input, |b| b == b' '), Ok(&b""[..]));
/// ```
#[inline]
pub fn take_while<'s, I: BinarySlice<'s>>(input: &'s mut Gulm<I>, pred: impl FnMut(u8) -> bool) -> Result<I::Slice> {
    let (start, end) = run(input, "take_while", |input| Ok(body::take_while(input, pred)))?;
    let input: &'s Gulm<I> = input;
    Ok(input.cut_bytes(start, end))
}

/// Like [`take_while`], but at least one byte; `what` names such bytes
/// when there is none.
///
/// ```
/// use gulm::bytes::take_while1;
/// use gulm::Gulm;
///
/// let digits = |i: &mut Gulm<&[u8]>| take_while1(i, |b| b.is_ascii_digit(), "ASCII digit").map(<[u8]>::to_vec);
/// assert_eq!(digits(&mut Gulm::new(&b"42!"[..])), Ok(b"42".to_vec()));
/// let error = digits(&mut Gulm::new(&b"!"[..])).unwrap_err();
/// assert_eq!(error.to_string(), "byte 0: take_while1: expected ASCII digit, found 0x21");
/// ```
#[inline]
pub fn take_while1<'s, I: BinarySlice<'s>>(
    input: &'s mut Gulm<I>,
    pred: impl FnMut(u8) -> bool,
    what: &str,
) -> Result<I::Slice> {
    let (start, end) = run(input, "take_while1", |input| body::take_while1(input, pred, what))?;
    let input: &'s Gulm<I> = input;
    Ok(input.cut_bytes(start, end))
}

/// The longest run, possibly empty, of bytes up to the first one that
/// `pred` accepts (or the end), which stays unread: a NUL-terminated
/// string is `take_till(|b| b == 0)` and then [`byte(0)`](super::byte).
///
/// ```
/// use gulm::bytes::{byte, take_till};
/// use gulm::Gulm;
///
/// let mut input = Gulm::new(&b"name\0rest"[..]);
/// assert_eq!(take_till(&mut input, |b| b == 0), Ok(&b"name"[..]));
/// assert_eq!(byte(&mut input, 0), Ok(0));
/// ```
#[inline]
pub fn take_till<'s, I: BinarySlice<'s>>(input: &'s mut Gulm<I>, mut pred: impl FnMut(u8) -> bool) -> Result<I::Slice> {
    let (start, end) = run(input, "take_till", |input| Ok(body::take_while(input, |b| !pred(b))))?;
    let input: &'s Gulm<I> = input;
    Ok(input.cut_bytes(start, end))
}

/// One byte that `pred` accepts; `what` names such bytes in the error
/// ("expected WHAT, found …").
///
/// ```
/// use gulm::bytes::satisfy;
/// use gulm::Gulm;
///
/// let mut input = Gulm::new(&[0x7f, 0x80][..]);
/// assert_eq!(satisfy(&mut input, |b| b < 0x80, "ASCII byte"), Ok(0x7f));
/// let error = satisfy(&mut input, |b| b < 0x80, "ASCII byte").unwrap_err();
/// assert_eq!(error.to_string(), "byte 1: satisfy: expected ASCII byte, found 0x80");
/// ```
#[inline]
pub fn satisfy<I: Binary>(input: &mut Gulm<I>, pred: impl FnOnce(u8) -> bool, what: &str) -> Result<u8> {
    run(input, "satisfy", |input| body::satisfy(input, pred, what))
}

/// One byte out of `set`; when the next is another, each byte of the set
/// is recorded as expected.
///
/// ```
/// use gulm::bytes::one_of;
/// use gulm::Gulm;
///
/// let mut input = Gulm::new(&[1, 9][..]);
/// assert_eq!(one_of(&mut input, &[1, 2]), Ok(1));
/// let error = one_of(&mut input, &[1, 2]).unwrap_err();
/// assert_eq!(error.to_string(), "byte 1: one_of: expected 0x01 or 0x02, found 0x09");
/// ```
#[parser(raw)]
pub fn one_of<I: Binary>(input: &mut Gulm<I>, set: &[u8]) -> Result<u8> {
    match input.peek_byte() {
        Some(b) if set.contains(&b) => {
            input.advance_bytes(1);
            Ok(b)
        }
        _ => {
            set.iter().for_each(|&b| input.note_expected(Expected::Byte(b)));
            Err(input.expected_error("one_of", None))
        }
    }
}

/// Everything that is left, borrowed from the input; the input ends up
/// at its end. Never fails.
///
/// ```
/// use gulm::bytes::{rest, u8};
/// use gulm::Gulm;
///
/// let mut input = Gulm::new(&[3, 1, 2][..]);
/// assert_eq!((u8(&mut input), rest(&mut input)), (Ok(3), Ok(&[1, 2][..])));
/// assert_eq!(rest(&mut input), Ok(&[][..]));
/// ```
#[inline]
pub fn rest<'s, I: BinarySlice<'s>>(input: &'s mut Gulm<I>) -> Result<I::Slice> {
    take_while(input, |_| true)
}

/// The bytes that `p` consumed, borrowed from the input, in place of
/// `p`'s value.
/// When `p` moves back with [`seek`](crate::Gulm::seek) and ends before
/// where it started, it consumed nothing to take: that is an error where
/// `p` ended.
///
/// ```
/// use gulm::bytes::{be_u16, recognize};
/// use gulm::Gulm;
///
/// let mut input = Gulm::new(&[0, 1, 0, 2, 9][..]);
/// let both = recognize(&mut input, |i| Ok((be_u16(i)?, be_u16(i)?)));
/// assert_eq!(both, Ok(&[0, 1, 0, 2][..]));
/// ```
#[inline]
pub fn recognize<'s, I: BinarySlice<'s>, T>(
    input: &'s mut Gulm<I>,
    p: impl FnOnce(&mut Gulm<I>) -> Result<T>,
) -> Result<I::Slice> {
    let start = input.position();
    p(input)?;
    let end = input.position().offset;
    if end < start.offset {
        return Err(input.ended_before("recognize", start));
    }
    let input: &'s Gulm<I> = input;
    Ok(input.cut_bytes(start.offset, end))
}

/// The next `N` bytes as an array, `[u8; 4]` for a chunk's type, say;
/// fails, consuming nothing, when fewer are left.
///
/// ```
/// use gulm::bytes::array;
/// use gulm::Gulm;
///
/// let mut input = Gulm::new(&b"fmt \x10"[..]);
/// assert_eq!(array(&mut input), Ok(*b"fmt "));
/// let error = array::<_, 4>(&mut input).unwrap_err();
/// assert_eq!(error.to_string(), "byte 4: array: expected 4 bytes, found only 1 byte before the end");
/// ```
#[inline]
pub fn array<I: Binary, const N: usize>(input: &mut Gulm<I>) -> Result<[u8; N]> {
    #[cold]
    #[inline(never)]
    fn missing<I: Binary, const N: usize>(input: &mut Gulm<I>) -> Result<[u8; N]> {
        short(input, "array", bytes_label(N))
    }
    match input.rest_bytes().get(..N).and_then(|head| <[u8; N]>::try_from(head).ok()) {
        Some(bytes) => {
            input.advance_bytes(N);
            Ok(bytes)
        }
        None => missing(input),
    }
}

#[cfg(test)]
mod tests {
    use super::*;
    use crate::bytes::{be_u16, u16, u32, Endian};
    use crate::{Options, Position, Trace};

    type Run = fn(&mut Gulm<&[u8]>) -> Result<String>;

    fn show<T: std::fmt::Debug>(r: Result<T>) -> Result<String> {
        r.map(|v| format!("{v:?}"))
    }

    /// (label, parser, bytes, value or full error text, bytes consumed)
    type Case = (&'static str, Run, &'static [u8], core::result::Result<&'static str, &'static str>, usize);

    const CASES: &[Case] = &[
        ("take_while to the end", |i| show(take_while(i, |b| b < 3)), b"\x01\x02", Ok("[1, 2]"), 2),
        ("take_while empty run", |i| show(take_while(i, |b| b < 3)), b"\x09", Ok("[]"), 0),
        (
            "take_while1 at end",
            |i| show(take_while1(i, |b| b < 3, "small byte")),
            b"",
            Err("byte 0: take_while1: expected small byte, found end of input"),
            0,
        ),
        ("take_till stops before", |i| show(take_till(i, |b| b == 0)), b"ab\0c", Ok("[97, 98]"), 2),
        ("take_till without the byte", |i| show(take_till(i, |b| b == 0)), b"ab", Ok("[97, 98]"), 2),
        (
            "satisfy at end",
            |i| show(satisfy(i, |_| true, "any byte")),
            b"",
            Err("byte 0: satisfy: expected any byte, found end of input"),
            0,
        ),
        ("one_of empty set", |i| show(one_of(i, &[])), b"\x01", Err("byte 0: one_of: unexpected 0x01"), 0),
        ("rest empty", |i| show(rest(i)), b"", Ok("[]"), 0),
        (
            "recognize passes the failure on",
            |i| show(recognize(i, |i| Ok((be_u16(i)?, be_u16(i)?)))),
            b"\0\x01\0",
            Err("byte 2: be_u16: expected big-endian u16, found only 1 byte before the end"),
            2,
        ),
        ("array", |i| show(array::<_, 3>(i)), b"abcd", Ok("[97, 98, 99]"), 3),
        ("array of none", |i| show(array::<_, 0>(i)), b"", Ok("[]"), 0),
        (
            "array short",
            |i| show(array::<_, 2>(i)),
            b"a",
            Err("byte 0: array: expected 2 bytes, found only 1 byte before the end"),
            0,
        ),
        ("u16 big", |i| show(u16(i, Endian::Big)), b"\x01\x02", Ok("258"), 2),
        ("u16 little", |i| show(u16(i, Endian::Little)), b"\x01\x02", Ok("513"), 2),
        (
            "u32 little at end",
            |i| show(u32(i, Endian::Little)),
            b"",
            Err("byte 0: le_u32: expected little-endian u32, found end of input"),
            0,
        ),
    ];

    #[test]
    fn byte_runs_consume_and_fail_as_documented() {
        for &(label, run, data, expected, consumed) in CASES {
            let mut input = Gulm::new(data);
            let got = run(&mut input).map_err(|e| e.to_string());
            assert_eq!(got, expected.map(String::from).map_err(String::from), "{label}");
            assert_eq!(input.position(), Position::byte(consumed), "{label}");
        }
    }

    #[test]
    fn watched_runs_are_parser_functions_with_the_same_results() {
        let options = Options { debugger: Some(Box::new(Trace::new())), stacked_context: true, ..Options::default() };
        let mut input = Gulm::with_options(&b"ab\0!"[..], options);
        assert_eq!(take_till(&mut input, |b| b == 0), Ok(&b"ab"[..]));
        assert_eq!(take_while(&mut input, |b| b == 0), Ok(&b"\0"[..]));
        let error = take_while1(&mut input, |b| b == 0, "NUL").unwrap_err();
        assert_eq!(error.to_string(), "byte 3: take_while1: expected NUL, found 0x21\n  in take_while1 at byte 3");
        let trace = input.debugger::<Trace>().unwrap().to_string();
        assert_eq!(trace, "> take_till\n< take_till ok bytes 0-2\n> take_while\n< take_while ok bytes 2-3\n> take_while1\n  ? NUL at byte 3\n< take_while1 failed bytes 3-3\n");
    }
}
