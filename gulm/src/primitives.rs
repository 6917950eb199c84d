//! Primitive parsers over text.
//!
//! Each takes the input first, consumes nothing when it fails, and reports
//! its failure at the position where it stood, under its own name. While
//! the input's `emit_error` is false the error message is left empty.
//!
//! They are parser functions like the user's own, declared `raw` because
//! they live in this crate: a debugger sees them enter and exit, and with
//! stacked context a failing primitive is the first frame of the error's
//! stack. The busiest ones (`char_` here, `take_while` and `take_while1`
//! among the combinators) run as parser functions only while a debugger
//! or stacked context asks for it, and otherwise run their bodies directly,
//! which the compiler inlines; what they return is the same either way.
//!
//! ```
//! use gulm::{char_, eof, satisfy, tag, Gulm};
//!
//! let mut input = Gulm::new("0x1f");
//! assert_eq!(tag(&mut input, "0x"), Ok("0x"));
//! let hex = |input: &mut Gulm<&str>| satisfy(input, |c| c.is_ascii_hexdigit(), "hex digit");
//! assert_eq!((hex(&mut input), hex(&mut input)), (Ok('1'), Ok('f')));
//! let error = char_(&mut input, ';').unwrap_err();
//! assert_eq!(error.to_string(), "1:5: char_: expected `;`, found end of input");
//! assert!(eof(&mut input).is_ok());
//! ```

use std::borrow::Cow;

use crate::error::Result;
use crate::expected::Expected;
use crate::parser;
use crate::stream::{fail, fail_label, fail_with, Gulm};
use crate::traced::{run, watched};

/// Consumes one character if `pred` accepts it; otherwise fails under the
/// name `parser`, expecting `what`.
#[inline]
fn one_char<I: AsRef<str>>(
    input: &mut Gulm<I>,
    parser: &'static str,
    pred: impl FnOnce(char) -> bool,
    what: Expected,
) -> Result<char> {
    match input.peek_char() {
        Some(c) if pred(c) => {
            input.step_over(c);
            Ok(c)
        }
        _ => fail(input, parser, what),
    }
}

/// Any one character; fails only at the end of the input.
#[parser(raw)]
pub fn any<I: AsRef<str>>(input: &mut Gulm<I>) -> Result<char> {
    one_char(input, "any", |_| true, Expected::Label(Cow::Borrowed("any character")))
}

/// The character `expected`.
#[inline]
pub fn char_<I: AsRef<str>>(input: &mut Gulm<I>, expected: char) -> Result<char> {
    // The match is all that is inlined; a miss, and a watched input, go
    // out of line.
    if input.peek_char() == Some(expected) && !watched(input) {
        input.step_over(expected);
        return Ok(expected);
    }
    char_slow(input, expected)
}

/// [`char_`] on a watched input or where the character is another.
#[inline(never)]
fn char_slow<I: AsRef<str>>(input: &mut Gulm<I>, expected: char) -> Result<char> {
    if watched(input) {
        return run(input, "char_", |input| one_char(input, "char_", |c| c == expected, Expected::Char(expected)));
    }
    fail(input, "char_", Expected::Char(expected))
}

/// One character that `pred` accepts; `what` names such characters in
/// the error message ("expected WHAT, found …").
#[parser(raw)]
pub fn satisfy<I: AsRef<str>>(input: &mut Gulm<I>, pred: impl FnOnce(char) -> bool, what: &str) -> Result<char> {
    match input.peek_char() {
        Some(c) if pred(c) => {
            input.next_char();
            Ok(c)
        }
        _ => fail_label(input, "satisfy", what),
    }
}

/// One ASCII digit, `0` to `9`.
#[parser(raw)]
pub fn digit<I: AsRef<str>>(input: &mut Gulm<I>) -> Result<char> {
    one_char(input, "digit", |c| c.is_ascii_digit(), Expected::Label(Cow::Borrowed("digit")))
}

/// One alphabetic character (Unicode).
#[parser(raw)]
pub fn alpha<I: AsRef<str>>(input: &mut Gulm<I>) -> Result<char> {
    one_char(input, "alpha", char::is_alphabetic, Expected::Label(Cow::Borrowed("letter")))
}

/// One whitespace character (Unicode).
#[parser(raw)]
pub fn whitespace<I: AsRef<str>>(input: &mut Gulm<I>) -> Result<char> {
    one_char(input, "whitespace", char::is_whitespace, Expected::Label(Cow::Borrowed("whitespace")))
}

/// The exact text `literal`; returns it. When the text differs, the
/// message shows as many characters as the literal has, up to a line
/// ending ("expected `true`, found `trap`").
#[inline]
pub fn tag<'l, I: AsRef<str>>(input: &mut Gulm<I>, literal: &'l str) -> Result<&'l str> {
    run(input, "tag", |input| tag_body(input, literal))
}

/// The body of [`tag`].
#[inline(always)]
fn tag_body<'l, I: AsRef<str>>(input: &mut Gulm<I>, literal: &'l str) -> Result<&'l str> {
    if !input.rest().starts_with(literal) {
        return fail_with(
            input,
            "tag",
            |e| matches!(e, Expected::Literal(l) if l == literal),
            || Expected::Literal(Cow::Owned(literal.to_string())),
        );
    }
    input.skip_while({
        let mut left = literal.len();
        move |c| {
            let more = left > 0;
            left = left.saturating_sub(c.len_utf8());
            more
        }
    });
    Ok(literal)
}

/// The end of the input, text or bytes.
///
/// ```
/// use gulm::{eof, Gulm};
///
/// assert!(eof(&mut Gulm::new("")).is_ok());
/// let error = eof(&mut Gulm::new(&[0x7f][..])).unwrap_err();
/// assert_eq!(error.to_string(), "byte 0: eof: expected end of input, found 0x7f");
/// ```
#[parser(raw)]
pub fn eof<I>(input: &mut Gulm<I>) -> Result<()> {
    // A spent input stands at its end, which is not the text's.
    if let Some(error) = input.depth_failure() {
        return Err(error);
    }
    if input.position().offset >= input.view().len() {
        return Ok(());
    }
    fail(input, "eof", Expected::Label(Cow::Borrowed("end of input")))
}

#[cfg(test)]
mod tests {
    use super::*;

    type Prim = fn(&mut Gulm<&str>) -> Result<String>;

    fn ok<T: ToString>(r: Result<T>) -> Result<String> {
        r.map(|v| v.to_string())
    }

    /// (label, parser, text, value or full error text, bytes consumed)
    type Case = (&'static str, Prim, &'static str, core::result::Result<&'static str, &'static str>, usize);

    const CASES: &[Case] = &[
        ("any", |i| ok(any(i)), "é!", Ok("é"), 2),
        ("any at end", |i| ok(any(i)), "", Err("1:1: any: expected any character, found end of input"), 0),
        ("char_", |i| ok(char_(i, ',')), ",x", Ok(","), 1),
        ("char_ mismatch", |i| ok(char_(i, '\n')), "x", Err("1:1: char_: expected line feed, found `x`"), 0),
        ("satisfy", |i| ok(satisfy(i, |c| c.is_ascii_hexdigit(), "hex digit")), "fg", Ok("f"), 1),
        (
            "satisfy mismatch",
            |i| ok(satisfy(i, |c| c.is_ascii_hexdigit(), "hex digit")),
            "g",
            Err("1:1: satisfy: expected hex digit, found `g`"),
            0,
        ),
        ("digit", |i| ok(digit(i)), "7a", Ok("7"), 1),
        ("digit mismatch", |i| ok(digit(i)), "a7", Err("1:1: digit: expected digit, found `a`"), 0),
        ("digit not unicode", |i| ok(digit(i)), "٣", Err("1:1: digit: expected digit, found `٣`"), 0),
        ("alpha", |i| ok(alpha(i)), "ßx", Ok("ß"), 2),
        ("alpha mismatch", |i| ok(alpha(i)), "1", Err("1:1: alpha: expected letter, found `1`"), 0),
        ("whitespace", |i| ok(whitespace(i)), "\tx", Ok("\t"), 1),
        (
            "whitespace mismatch",
            |i| ok(whitespace(i)),
            "",
            Err("1:1: whitespace: expected whitespace, found end of input"),
            0,
        ),
        ("tag", |i| ok(tag(i, "ab\nc")), "ab\ncd", Ok("ab\nc"), 4),
        ("tag partial", |i| ok(tag(i, "abc")), "abd", Err("1:1: tag: expected `abc`, found `abd`"), 0),
        (
            "tag cut short",
            |i| ok(tag(i, "true")),
            "tr\nue",
            Err("1:1: tag: expected `true`, found `tr`, then line ending"),
            0,
        ),
        ("tag, wide characters", |i| ok(tag(i, "né")), "nö!", Err("1:1: tag: expected `né`, found `nö`"), 0),
        ("tag empty", |i| ok(tag(i, "")), "x", Ok(""), 0),
        ("eof", |i| ok(eof(i).map(|()| "()")), "", Ok("()"), 0),
        ("eof mismatch", |i| ok(eof(i).map(|()| "()")), "\"", Err("1:1: eof: expected end of input, found `\"`"), 0),
    ];

    #[test]
    fn primitives_consume_on_success_only() {
        for &(label, parser, text, expected, consumed) in CASES {
            let mut input = Gulm::new(text);
            let got = parser(&mut input);
            let got = got.as_deref().map_err(|e| e.to_string());
            assert_eq!(got, expected.map_err(str::to_string), "{label}");
            assert_eq!(input.position().offset, consumed, "{label}");
        }
    }

    #[test]
    fn failures_report_where_they_stand_and_skip_messages_when_muted() {
        let mut input = Gulm::new("ab\n x");
        tag(&mut input, "ab\n ").unwrap();
        let e = digit(&mut input).unwrap_err();
        assert_eq!(e.to_string(), "2:2: digit: expected digit, found `x`");
        assert_eq!(e.position.offset, 4);

        input.emit_error = false;
        for e in [digit(&mut input).unwrap_err(), tag(&mut input, "y").unwrap_err(), eof(&mut input).unwrap_err()] {
            assert_eq!((e.message.as_ref(), e.position.offset), ("", 4), "{}", e.parser);
        }
    }
}
