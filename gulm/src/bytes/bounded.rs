//! Parsers confined to the next n bytes: records, chunks and lists whose
//! length comes first.

use std::fmt::Display;

use super::{bytes_label, short};
use crate::error::Result;
use crate::parser;
use crate::stream::Gulm;

/// Runs `p` over the next `n` bytes alone: for `p` the input ends after
/// them, so that a field that runs past the record fails there rather
/// than reading into what follows, and positions stay those of the whole
/// input. Fails when fewer than `n` bytes are left, with `p`'s error when
/// it fails, and when `p` leaves some of the `n` bytes unread, at the
/// first of those. Afterwards the input stands after the `n` bytes, and
/// what `p` looked for at their end is forgotten, since nothing could
/// have stood there.
///
/// ```
/// use gulm::bytes::{be_u16, bounded, u8};
/// use gulm::Gulm;
///
/// let data = [0, 7, 1, 9];
/// let mut input = Gulm::new(&data[..]);
/// assert_eq!(bounded(&mut input, 2, be_u16), Ok(7));
/// assert_eq!(input.position().offset, 2);
///
/// // A u16 that would run past the two bytes.
/// let error = bounded(&mut Gulm::new(&data[1..]), 1, be_u16).unwrap_err();
/// assert_eq!(error.to_string(), "byte 0: be_u16: expected big-endian u16, found only 1 byte before the end");
/// // A byte of the three left unread.
/// let error = bounded(&mut Gulm::new(&data[..]), 3, be_u16).unwrap_err();
/// assert_eq!(error.to_string(), "byte 2: bounded: 1 of the 3 bytes left unread");
/// let error = bounded(&mut Gulm::new(&data[..]), 5, u8).unwrap_err();
/// assert_eq!(error.to_string(), "byte 0: bounded: expected 5 bytes, found only 4 bytes before the end");
/// ```
#[parser(raw)]
pub fn bounded<'a, T>(
    input: &mut Gulm<&'a [u8]>,
    n: usize,
    p: impl FnOnce(&mut Gulm<&'a [u8]>) -> Result<T>,
) -> Result<T> {
    run_bounded(input, "bounded", n, p)
}

/// A length read by `length`, then `p` over that many bytes as
/// [`bounded`] runs it. A length that is not a size (a negative one) is
/// an error at the length; when fewer bytes are left, it fails after the
/// length.
///
/// ```
/// use gulm::bytes::{be_u16, length_value, u8};
/// use gulm::{many, Gulm};
///
/// // A list of u16s that takes the number of bytes its length says.
/// let data = [4, 0, 1, 0, 2, 0xff];
/// let mut input = Gulm::new(&data[..]);
/// assert_eq!(length_value(&mut input, u8, |i| many(i, be_u16)), Ok(vec![1, 2]));
/// // Three bytes hold one u16 and a byte that `many` leaves unread.
/// let error = length_value(&mut Gulm::new(&[3, 0, 1, 0][..]), u8, |i| many(i, be_u16)).unwrap_err();
/// assert_eq!(error.to_string(), "byte 3: length_value: 1 of the 3 bytes left unread");
/// ```
#[parser(raw)]
pub fn length_value<'a, N: Copy + Display, T>(
    input: &mut Gulm<&'a [u8]>,
    length: impl FnOnce(&mut Gulm<&'a [u8]>) -> Result<N>,
    p: impl FnOnce(&mut Gulm<&'a [u8]>) -> Result<T>,
) -> Result<T>
where
    usize: TryFrom<N>,
{
    let at = input.position();
    let n = length()?;
    let n = match usize::try_from(n) {
        Ok(n) => n,
        Err(_) => return Err(input.fail(at, "length_value", format!("length {n} is not a size"))),
    };
    run_bounded(input, "length_value", n, p)
}

/// `error`, of a parser that failed inside a bound ending at `end`: when
/// it stands at the bound, its message is made now, while the input still
/// ends there (it found the end of the bytes, not what follows them), and
/// recorded as the failure there, which later reports tell as it is.
#[cold]
#[inline(never)]
fn at_the_bound(input: &mut Gulm<&[u8]>, error: crate::error::Error, end: usize) -> crate::error::Error {
    if error.position.offset != end || error.is_cut() {
        return error;
    }
    let emit = std::mem::replace(&mut input.emit_error, true);
    let error = input.complete(error);
    input.emit_error = emit;
    let message = error.message.to_string();
    input.fail_instead(error.position, error.parser, message).with_stack_of(error)
}

/// The body of [`bounded`], failing under the name `parser`.
#[inline]
fn run_bounded<'a, T>(
    input: &mut Gulm<&'a [u8]>,
    parser: &'static str,
    n: usize,
    p: impl FnOnce(&mut Gulm<&'a [u8]>) -> Result<T>,
) -> Result<T> {
    let start = input.position().offset;
    if input.rest_bytes().len() < n {
        return short(input, parser, bytes_label(n));
    }
    let whole: &'a [u8] = input.source_bytes();
    let end = start + n;
    let outer = input.replace_bytes(&whole[..end]);
    let reached = input.furthest().offset;
    let result = p(input).map_err(|error| at_the_bound(input, error, end));
    input.replace_bytes(outer);
    // What `p` looked for at the bound and did not find, it could not have
    // found there: the bound, not the input, ended it.
    if result.is_ok() && reached < end {
        input.forget_failures_at(end);
    }
    let value = result?;
    let at = input.position();
    if at.offset < start {
        // Moved back with `seek` and not forward again.
        return Err(input.fail(
            at,
            parser,
            format!("stopped before the {n} bytes it was to read, which start at byte {start}"),
        ));
    }
    if at.offset < end {
        let left = end - at.offset;
        return Err(input.fail(at, parser, format!("{left} of the {n} bytes left unread")));
    }
    Ok(value)
}

#[cfg(test)]
mod tests {
    use super::*;
    use crate::bytes::{be_u16, rest, tag, u8};
    use crate::{many, Position};

    type Run = fn(&mut Gulm<&[u8]>) -> Result<String>;

    /// (label, parser, bytes, value or full error text, bytes consumed)
    type Case = (&'static str, Run, &'static [u8], core::result::Result<&'static str, &'static str>, usize);

    const CASES: &[Case] = &[
        ("read to the bound", |i| Ok(format!("{:?}", bounded(i, 3, |i| rest(i))?)), b"abcd", Ok("[97, 98, 99]"), 3),
        ("empty", |i| Ok(format!("{:?}", bounded(i, 0, |i| many(i, u8))?)), b"ab", Ok("[]"), 0),
        (
            "not fully read",
            |i| Ok(bounded(i, 4, be_u16)?.to_string()),
            b"\0\x01xyz",
            Err("byte 2: bounded: 2 of the 4 bytes left unread"),
            2,
        ),
        (
            "a field past the bound",
            |i| Ok(format!("{:?}", bounded(i, 3, |i| many(i, be_u16))?)),
            b"\0\x01\0\x02",
            Err("byte 2: bounded: 1 of the 3 bytes left unread"),
            2,
        ),
        (
            "a tag past the bound",
            |i| Ok(format!("{:?}", bounded(i, 2, |i| tag(i, b"abc"))?)),
            b"abc",
            Err("byte 0: tag: expected b\"abc\", found b\"ab\", then end of input"),
            0,
        ),
        (
            "nested, positions of the whole",
            |i| {
                u8(i)?;
                Ok(bounded(i, 4, |i| {
                    u8(i)?;
                    bounded(i, 2, be_u16)
                })?
                .to_string())
            },
            b"\x09\x09\x01",
            Err("byte 1: bounded: expected 4 bytes, found only 2 bytes before the end"),
            1,
        ),
        (
            "nested past the outer bound",
            |i| {
                u8(i)?;
                Ok(bounded(i, 2, |i| {
                    u8(i)?;
                    bounded(i, 2, be_u16)
                })?
                .to_string())
            },
            b"\x09\x09\x01\x02",
            Err("byte 2: bounded: expected 2 bytes, found only 1 byte before the end"),
            2,
        ),
        (
            "a muted field cut by the bound",
            |i| Ok(format!("{:?}", many(i, |i| bounded(i, 3, |i| Ok((u8(i)?, u8(i)?, u8(i)?, u8(i)?))))?)),
            b"abcd",
            Err("byte 3: u8: expected u8, found end of input"),
            3,
        ),
        (
            "moved back before the bound",
            |i| {
                u8(i)?;
                u8(i)?;
                Ok(bounded(i, 2, |i| {
                    i.seek(0)?;
                    u8(i)
                })?
                .to_string())
            },
            b"\x09\x09\x01\x02",
            Err("byte 1: bounded: stopped before the 2 bytes it was to read, which start at byte 2"),
            1,
        ),
        (
            "length_value",
            |i| Ok(format!("{:?}", length_value(i, u8, |i| many(i, be_u16))?)),
            b"\x04\0\x01\0\x02\xff",
            Ok("[1, 2]"),
            5,
        ),
        (
            "length_value negative",
            |i| Ok(length_value(i, crate::bytes::i8, u8)?.to_string()),
            b"\xfe\x01",
            Err("byte 0: length_value: length -2 is not a size"),
            1,
        ),
        (
            "length_value short",
            |i| Ok(length_value(i, u8, u8)?.to_string()),
            b"\x05\x01",
            Err("byte 1: length_value: expected 5 bytes, found only 1 byte before the end"),
            1,
        ),
    ];

    #[test]
    fn bounded_parsers_stop_at_the_bound_and_read_all_of_it() {
        for &(label, run, data, expected, consumed) in CASES {
            let mut input = Gulm::new(data);
            let got = run(&mut input).map_err(|e| e.to_string());
            assert_eq!(got, expected.map(String::from).map_err(String::from), "{label}");
            assert_eq!(input.position(), Position::byte(consumed), "{label}");
            // The bound is lifted, whatever happened inside it.
            assert_eq!(input.rest_bytes(), &data[consumed..], "{label}");
        }
    }

    #[test]
    fn what_was_looked_for_at_the_bound_is_not_expected_after_it() {
        let mut input = Gulm::new(&b""[..]);
        assert_eq!(bounded(&mut input, 2, |i| many(i, u8)), Ok(vec![1, 2]));
        let error = crate::eof(&mut input).unwrap_err();
        assert_eq!(error.to_string(), "byte 2: eof: expected end of input, found 0x03");
    }
}
