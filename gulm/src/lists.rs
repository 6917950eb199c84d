//! Lists that end in a separator, and a fixed number of items that says
//! which one failed.

use std::borrow::Cow;

use crate::combinators::{attempt_or_none, matched_nothing, room_for};
use crate::error::Result;
use crate::stream::Gulm;
use crate::traced::run;

/// Zero or more values of `item` with a `sep` between each two, and
/// possibly one more `sep` after the last: `[1, 2, 3,]`. A separator
/// that no item follows ends the list and stays consumed; an item that
/// fails after consuming input is an error, as in [`sep_by`](crate::sep_by).
///
/// ```
/// use gulm::{char_, digit, sep_by_trailing, Gulm};
///
/// let comma = |i: &mut Gulm<&str>| char_(i, ',');
/// let mut input = Gulm::new("1,2,]");
/// assert_eq!(sep_by_trailing(&mut input, digit, comma), Ok(vec!['1', '2']));
/// assert_eq!(input.rest(), "]");
/// // A separator needs an item before it.
/// let mut input = Gulm::new(",]");
/// assert_eq!(sep_by_trailing(&mut input, digit, comma), Ok(vec![]));
/// assert_eq!(input.rest(), ",]");
/// ```
#[inline]
pub fn sep_by_trailing<I, T, S>(
    input: &mut Gulm<I>,
    mut item: impl FnMut(&mut Gulm<I>) -> Result<T>,
    mut sep: impl FnMut(&mut Gulm<I>) -> Result<S>,
) -> Result<Vec<T>> {
    run(input, "sep_by_trailing", |input| match attempt_or_none(input, &mut item)? {
        None => Ok(Vec::new()),
        Some(first) => separated_trailing(input, first, &mut item, &mut sep),
    })
}

/// One or more values of `item` with a `sep` between each two, and
/// possibly one after the last; like [`sep_by_trailing`], but the first
/// item is required and its error is the list's when it is missing.
///
/// ```
/// use gulm::{alpha, char_, sep_by1_trailing, Gulm};
///
/// let semi = |i: &mut Gulm<&str>| char_(i, ';');
/// assert_eq!(sep_by1_trailing(&mut Gulm::new("a;b;"), alpha, semi), Ok(vec!['a', 'b']));
/// let error = sep_by1_trailing(&mut Gulm::new(";"), alpha, semi).unwrap_err();
/// assert_eq!(error.to_string(), "1:1: alpha: expected letter, found `;`");
/// ```
#[inline]
pub fn sep_by1_trailing<I, T, S>(
    input: &mut Gulm<I>,
    mut item: impl FnMut(&mut Gulm<I>) -> Result<T>,
    mut sep: impl FnMut(&mut Gulm<I>) -> Result<S>,
) -> Result<Vec<T>> {
    run(input, "sep_by1_trailing", |input| {
        let first = item(input)?;
        separated_trailing(input, first, &mut item, &mut sep)
    })
}

/// The rest of a list whose first item has been read: each separator is
/// followed by an item or ends the list.
fn separated_trailing<I, T, S>(
    input: &mut Gulm<I>,
    first: T,
    item: &mut impl FnMut(&mut Gulm<I>) -> Result<T>,
    sep: &mut impl FnMut(&mut Gulm<I>) -> Result<S>,
) -> Result<Vec<T>> {
    let mut items = Vec::with_capacity(4);
    items.push(first);
    loop {
        let before = input.position().offset;
        if attempt_or_none(input, sep)?.is_none() {
            break;
        }
        let value = match attempt_or_none(input, item)? {
            Some(value) => value,
            None => break,
        };
        // A separator and an item that both match the empty text would
        // do so forever: the list ends before them, as `sep_by`'s does.
        if input.position().offset == before {
            break;
        }
        items.push(value);
    }
    Ok(items)
}

/// Exactly `n` values of `p`. When one of them fails, the error says
/// which: "item 3 of 5: " before `p`'s message. An item that fails after
/// earlier ones were read is a failure of its own, which later errors
/// report; one that fails where `count` started is a mismatch like any
/// other, which alternatives tried at the same place may stand beside. An
/// item that matches nothing while more are required is an error: it
/// would match nothing again, however large `n` is.
///
/// ```
/// use gulm::bytes::be_u16;
/// use gulm::{count, Gulm};
///
/// let mut input = Gulm::new(&[0, 1, 0, 2][..]);
/// assert_eq!(count(&mut input, 2, be_u16), Ok(vec![1, 2]));
/// let error = count(&mut Gulm::new(&[0, 1, 0, 2, 0][..]), 5, be_u16).unwrap_err();
/// assert_eq!(error.to_string(), "byte 4: be_u16: item 3 of 5: expected big-endian u16, found only 1 byte before the end");
/// ```
#[inline]
pub fn count<I, T>(input: &mut Gulm<I>, n: usize, mut p: impl FnMut(&mut Gulm<I>) -> Result<T>) -> Result<Vec<T>> {
    run(input, "count", |input| counted(input, n, &mut p))
}

/// The body of [`count`].
fn counted<I, T>(input: &mut Gulm<I>, n: usize, p: &mut impl FnMut(&mut Gulm<I>) -> Result<T>) -> Result<Vec<T>> {
    let start = input.position().offset;
    let mut items = room_for(input, n);
    for k in 1..=n {
        let before = input.position();
        match p(input) {
            Ok(value) => items.push(value),
            Err(error) if error.is_cut() => return Err(error),
            Err(error) => return Err(which_item(input, error, k, n, start)),
        }
        // An item that matched nothing would match nothing every time: the
        // count could only be made up by running it on and on.
        if k < n && input.position().offset == before.offset {
            return Err(matched_nothing(input, before, "count", n - k));
        }
    }
    Ok(items)
}

/// The error of item `k` of `n`, which failed with `error`, with its
/// message made now if it was muted.
#[cold]
#[inline(never)]
fn which_item<I>(
    input: &mut Gulm<I>,
    error: crate::error::Error,
    k: usize,
    n: usize,
    start: usize,
) -> crate::error::Error {
    let emit = std::mem::replace(&mut input.emit_error, true);
    let error = input.complete(error);
    input.emit_error = emit;
    let message = format!("item {k} of {n}: {}", error.message);
    if input.position().offset == start {
        // Nothing read yet: still a mismatch, which records nothing of its own.
        if !input.emit_error {
            return error;
        }
        let mut error = error;
        error.message = Cow::Owned(message);
        return error;
    }
    input.fail_instead(error.position, error.parser, message).with_stack_of(error)
}

#[cfg(test)]
mod tests {
    use super::*;
    use crate::{char_, digit, parse_expected, switch, ws};

    type Run = fn(&mut Gulm<&str>) -> Result<String>;

    fn comma(i: &mut Gulm<&str>) -> Result<char> {
        ws(i)?;
        char_(i, ',')
    }

    fn two_digits(i: &mut Gulm<&str>) -> Result<String> {
        let a = digit(i)?;
        Ok([a, digit(i)?].iter().collect())
    }

    /// (label, parser, text, value or error, bytes consumed)
    type Case = (&'static str, Run, &'static str, core::result::Result<&'static str, &'static str>, usize);

    const CASES: &[Case] = &[
        (
            "trailing separator",
            |i| sep_by_trailing(i, digit, comma).map(|v| v.into_iter().collect()),
            "1,2,;",
            Ok("12"),
            4,
        ),
        (
            "trailing separator then nothing",
            |i| sep_by_trailing(i, digit, comma).map(|v| v.into_iter().collect()),
            "1,",
            Ok("1"),
            2,
        ),
        (
            "no trailing separator",
            |i| sep_by_trailing(i, digit, comma).map(|v| v.into_iter().collect()),
            "1 ,2 ;",
            Ok("12"),
            4,
        ),
        ("empty list", |i| sep_by_trailing(i, digit, comma).map(|v| v.into_iter().collect()), "", Ok(""), 0),
        ("separator alone", |i| sep_by_trailing(i, digit, comma).map(|v| v.into_iter().collect()), ",", Ok(""), 0),
        (
            "half item after a separator",
            |i| sep_by_trailing(i, two_digits, comma).map(|v| v.concat()),
            "12,3;",
            Err("1:5: digit: expected digit, found `;`"),
            4,
        ),
        (
            "sep_by1_trailing needs one",
            |i| sep_by1_trailing(i, digit, comma).map(|v| v.into_iter().collect()),
            ",",
            Err("1:1: digit: expected digit, found `,`"),
            0,
        ),
        (
            "sep_by1_trailing",
            |i| sep_by1_trailing(i, digit, comma).map(|v| v.into_iter().collect()),
            "1,2 ,",
            Ok("12"),
            5,
        ),
        (
            "empty items and separators",
            |i| sep_by_trailing(i, |i| crate::take_while(i, char::is_alphanumeric), crate::blanks).map(|v| v.join("|")),
            "a b !",
            Ok("a|b|"),
            4,
        ),
        (
            "sep_by1_trailing of empty items",
            |i| {
                sep_by1_trailing(i, |i| crate::take_while(i, char::is_alphanumeric), crate::blanks)
                    .map(|v| v.len().to_string())
            },
            "!",
            Ok("1"),
            0,
        ),
        ("count", |i| count(i, 3, digit).map(|v| v.into_iter().collect()), "1234", Ok("123"), 3),
        ("count zero", |i| count(i, 0, digit).map(|v| v.into_iter().collect()), "x", Ok(""), 0),
        (
            "count item 3 of 5",
            |i| count(i, 5, digit).map(|v| v.into_iter().collect()),
            "12x",
            Err("1:3: digit: item 3 of 5: expected digit, found `x`"),
            2,
        ),
        (
            "count item 1",
            |i| count(i, 2, digit).map(|v| v.into_iter().collect()),
            "x",
            Err("1:1: digit: item 1 of 2: expected digit, found `x`"),
            0,
        ),
        (
            "count of one empty item",
            |i| count(i, 1, |i| crate::optional(i, digit)).map(|v| v.len().to_string()),
            "x",
            Ok("1"),
            0,
        ),
        (
            "count of empty items",
            |i| count(i, 1000, |i| crate::optional(i, digit)).map(|v| v.len().to_string()),
            "1x",
            Err("1:2: count: the item matched nothing, and 998 more are required: it would match nothing again"),
            1,
        ),
    ];

    #[test]
    fn lists_consume_and_fail_as_documented() {
        for &(label, run, text, expected, consumed) in CASES {
            let mut input = Gulm::new(text);
            let got = run(&mut input).map_err(|e| e.to_string());
            assert_eq!(got, expected.map(String::from).map_err(String::from), "{label}");
            assert_eq!(input.position().offset, consumed, "{label}");
        }
    }

    #[crate::parser(raw)]
    fn digits(input: &mut Gulm<&str>) -> Result<Vec<char>> {
        switch! {
            v @ count(3, digit) => Ok(v),
            char_('-') => Ok(Vec::new()),
            _ => parse_expected!(),
        }
    }

    #[test]
    fn a_muted_count_keeps_the_item_in_the_reported_failure() {
        // Inside a switch arm the item's error is muted; the report made
        // afterwards still names the item.
        let error = digits(&mut Gulm::new("12x")).unwrap_err();
        assert_eq!(error.to_string(), "1:3: digit: item 3 of 3: expected digit, found `x`");
        // Where nothing was read, the arms' expectations stand side by side.
        let error = digits(&mut Gulm::new("x")).unwrap_err();
        assert_eq!(error.to_string(), "1:1: digits: expected digit or `-`, found `x`");
    }
}
