//! Parsers of common pieces of text: characters from a set, runs of
//! characters, literals in any case, whitespace, line endings and numbers.
//! [`combinators`](crate::combinators) re-exports them.

use std::borrow::Cow;
use std::num::ParseIntError;
use std::str::FromStr;

use crate::error::Result;
use crate::expected::Expected;
use crate::location::Span;
use crate::parser;
use crate::stream::{fail, fail_label, fail_with, Gulm};
use crate::traced::{run, watched};

/// One character out of `chars`.
///
/// ```
/// use gulm::{one_of, Gulm};
///
/// let mut input = Gulm::new("+x");
/// assert_eq!(one_of(&mut input, "+-"), Ok('+'));
/// let error = one_of(&mut input, "+-").unwrap_err();
/// assert_eq!(error.to_string(), "1:2: one_of: expected `+` or `-`, found `x`");
/// ```
#[parser(raw)]
pub fn one_of<I: AsRef<str>>(input: &mut Gulm<I>, chars: &str) -> Result<char> {
    match input.peek_char() {
        Some(c) if chars.contains(c) => {
            input.next_char();
            Ok(c)
        }
        _ => {
            chars.chars().for_each(|c| input.note_expected(Expected::Char(c)));
            Err(input.expected_error("one_of", None))
        }
    }
}

/// One character that is not in `chars`; fails on one that is, and at the
/// end of the input.
///
/// ```
/// use gulm::{many, none_of, Gulm};
///
/// let mut input = Gulm::new(r#"ab"c"#);
/// assert_eq!(many(&mut input, |i| none_of(i, "\"\\")), Ok(vec!['a', 'b']));
/// let error = none_of(&mut input, "\"\\").unwrap_err();
/// assert_eq!(error.to_string(), r#"1:3: none_of: expected a character other than `"` and `\`, found `"`"#);
/// ```
#[parser(raw)]
pub fn none_of<I: AsRef<str>>(input: &mut Gulm<I>, chars: &str) -> Result<char> {
    match input.peek_char() {
        Some(c) if !chars.contains(c) => {
            input.next_char();
            Ok(c)
        }
        _ => {
            let shown: Vec<String> = chars.chars().map(|c| Expected::Char(c).to_string()).collect();
            let what = format!("a character other than {}", shown.join(" and "));
            fail_label(input, "none_of", &what)
        }
    }
}

/// The longest run, possibly empty, of characters that `pred` accepts,
/// borrowed from the text.
///
/// ```
/// use gulm::{take_while, Gulm};
///
/// let text = String::from("abc123");
/// let word = take_while(&mut Gulm::new(text.as_str()), char::is_alphabetic).unwrap();
/// assert_eq!(word, "abc");
/// ```
#[inline(always)]
pub fn take_while<'a>(input: &mut Gulm<&'a str>, pred: impl FnMut(char) -> bool) -> Result<&'a str> {
    if watched(input) {
        return take_while_watched(input, pred);
    }
    let start = input.skip_while(pred);
    Ok(input.slice(Span { start, end: input.position() }))
}

/// [`take_while`] as a parser function, for a watched input.
#[inline(never)]
fn take_while_watched<'a>(input: &mut Gulm<&'a str>, pred: impl FnMut(char) -> bool) -> Result<&'a str> {
    run(input, "take_while", |input| {
        let start = input.skip_while(pred);
        Ok(input.slice(Span { start, end: input.position() }))
    })
}

/// The text `literal` in any case (`"Host"` matches `host` and `HOST`),
/// borrowed from the input as it is written there. When it is not there,
/// the input records the literal as expected.
///
/// ```
/// use gulm::{tag_no_case, Gulm};
///
/// let mut input = Gulm::new("CONTENT-Length: 5");
/// assert_eq!(tag_no_case(&mut input, "content-length"), Ok("CONTENT-Length"));
/// let error = tag_no_case(&mut input, "host").unwrap_err();
/// assert_eq!(error.to_string(), "1:15: tag_no_case: expected `host`, found `:`");
/// ```
#[parser(raw)]
pub fn tag_no_case<'a>(input: &mut Gulm<&'a str>, literal: &str) -> Result<&'a str> {
    let rest = input.rest();
    let mut len = 0;
    let mut wanted = literal.chars();
    let mut have = rest.chars();
    let matched = loop {
        let w = match wanted.next() {
            Some(w) => w,
            None => break true,
        };
        match have.next() {
            Some(h) if h == w || h.to_lowercase().eq(w.to_lowercase()) => len += h.len_utf8(),
            _ => break false,
        }
    };
    if !matched {
        return fail_with(
            input,
            "tag_no_case",
            |e| matches!(e, Expected::Literal(l) if l == literal),
            || Expected::Literal(Cow::Owned(literal.to_string())),
        );
    }
    let start = input.skip_while({
        let mut left = len;
        move |c| {
            let more = left > 0;
            left = left.saturating_sub(c.len_utf8());
            more
        }
    });
    Ok(&input.source()[start.offset..start.offset + len])
}

/// Everything that is left of the text, borrowed from it; the input ends
/// up at its end. Never fails.
///
/// ```
/// use gulm::{rest, tag, Gulm};
///
/// let mut input = Gulm::new("GET /index.html\nrest");
/// tag(&mut input, "GET ").unwrap();
/// assert_eq!(rest(&mut input), Ok("/index.html\nrest"));
/// assert_eq!((input.rest(), input.position().line), ("", 2));
/// ```
#[parser(raw)]
pub fn rest<'a>(input: &mut Gulm<&'a str>) -> Result<&'a str> {
    let start = input.skip_while(|_| true);
    Ok(&input.source()[start.offset..])
}

/// Like [`take_while`], but at least one character; `what` names such
/// characters when there is none.
///
/// ```
/// use gulm::{take_while1, Gulm};
///
/// let mut input = Gulm::new("42;");
/// assert_eq!(take_while1(&mut input, |c| c.is_ascii_digit(), "digit"), Ok("42"));
/// let error = take_while1(&mut input, |c| c.is_ascii_digit(), "digit").unwrap_err();
/// assert_eq!(error.to_string(), "1:3: take_while1: expected digit, found `;`");
/// ```
#[inline]
pub fn take_while1<'a>(input: &mut Gulm<&'a str>, pred: impl FnMut(char) -> bool, what: &str) -> Result<&'a str> {
    if watched(input) {
        return take_while1_watched(input, pred, what);
    }
    run_take_while1(input, pred, what)
}

/// [`take_while1`] as a parser function, for a watched input.
#[inline(never)]
fn take_while1_watched<'a>(input: &mut Gulm<&'a str>, pred: impl FnMut(char) -> bool, what: &str) -> Result<&'a str> {
    run(input, "take_while1", |input| run_take_while1(input, pred, what))
}

/// The body of [`take_while1`].
#[inline(always)]
fn run_take_while1<'a>(input: &mut Gulm<&'a str>, pred: impl FnMut(char) -> bool, what: &str) -> Result<&'a str> {
    let start = input.skip_while(pred);
    if input.position().offset == start.offset {
        return take_while1_failed(input, what);
    }
    Ok(input.slice(Span { start, end: input.position() }))
}

/// The failure of [`take_while1`] where no character was accepted.
#[inline(never)]
fn take_while1_failed<'a>(input: &mut Gulm<&'a str>, what: &str) -> Result<&'a str> {
    fail_label(input, "take_while1", what)
}

/// The longest run, possibly empty, of characters up to the first one
/// that `pred` accepts (or the end), borrowed from the text.
///
/// ```
/// use gulm::{take_till, Gulm};
///
/// let mut input = Gulm::new("key = value");
/// assert_eq!(take_till(&mut input, |c| c == '='), Ok("key "));
/// assert_eq!(input.rest(), "= value");
/// ```
#[parser(raw)]
pub fn take_till<'a>(input: &mut Gulm<&'a str>, mut pred: impl FnMut(char) -> bool) -> Result<&'a str> {
    let start = input.skip_while(|c| !pred(c));
    Ok(input.slice(Span { start, end: input.position() }))
}

/// The text that `p` consumed, borrowed from the input, in place of `p`'s
/// value.
/// When `p` moves back with [`seek`](crate::Gulm::seek) and ends before
/// where it started, it consumed nothing to take: that is an error where
/// `p` ended.
///
/// ```
/// use gulm::{char_, digit, many1, recognize, Gulm};
///
/// let mut input = Gulm::new("12.5!");
/// let text = recognize(&mut input, |i| {
///     many1(i, digit)?;
///     char_(i, '.')?;
///     many1(i, digit)
/// });
/// assert_eq!(text, Ok("12.5"));
/// ```
#[parser(raw)]
pub fn recognize<'a, T>(input: &mut Gulm<&'a str>, p: impl FnOnce(&mut Gulm<&'a str>) -> Result<T>) -> Result<&'a str> {
    let start = input.position();
    match p(input) {
        Ok(_) if input.position().offset < start.offset => Err(input.ended_before("recognize", start)),
        Ok(_) => Ok(&input.source()[start.offset..input.position().offset]),
        Err(error) => Err(error),
    }
}

/// Zero or more whitespace characters (Unicode); never fails.
///
/// ```
/// use gulm::{ws, Gulm};
///
/// let mut input = Gulm::new(" \t\n x");
/// ws(&mut input).unwrap();
/// assert_eq!((input.rest(), input.position().line), ("x", 2));
/// ```
#[parser(raw)]
pub fn ws<I: AsRef<str>>(input: &mut Gulm<I>) -> Result<()> {
    input.skip_while(char::is_whitespace);
    Ok(())
}

/// A line ending: `\n` or `\r\n`; returns it.
///
/// ```
/// use gulm::{line_ending, Gulm};
///
/// let mut input = Gulm::new("\r\nx");
/// assert_eq!(line_ending(&mut input), Ok("\r\n"));
/// let error = line_ending(&mut input).unwrap_err();
/// assert_eq!(error.to_string(), "2:1: line_ending: expected line ending, found `x`");
/// ```
#[parser(raw)]
pub fn line_ending<I: AsRef<str>>(input: &mut Gulm<I>) -> Result<&'static str> {
    let ending = if input.rest().starts_with('\n') {
        "\n"
    } else if input.rest().starts_with("\r\n") {
        "\r\n"
    } else {
        return fail(input, "line_ending", Expected::Label(Cow::Borrowed("line ending")));
    };
    for _ in ending.chars() {
        input.next_char();
    }
    Ok(ending)
}

/// The integer types that [`integer`] reads.
pub trait Integer: FromStr<Err = ParseIntError> {
    /// Whether a leading `-` belongs to the number.
    const SIGNED: bool;
    /// The type's name, for the overflow message.
    const NAME: &'static str;
}

macro_rules! integers {
    ($($t:ty: $signed:expr),*) => {$(
        impl Integer for $t {
            const SIGNED: bool = $signed;
            const NAME: &'static str = stringify!($t);
        }
    )*};
}

integers!(u8: false, u16: false, u32: false, u64: false, u128: false, usize: false,
          i8: true, i16: true, i32: true, i64: true, i128: true, isize: true);

/// A number's text as a message quotes it: cut after 32 characters, so
/// that a run of digits as long as the input makes no message as long.
fn excerpt(text: &str) -> Cow<'_, str> {
    match text.get(..32) {
        Some(head) if head.len() < text.len() => Cow::Owned(format!("{head}...")),
        _ => Cow::Borrowed(text),
    }
}

/// Length of the run of ASCII digits at the start of `text`.
fn digits_len(text: &[u8]) -> usize {
    text.iter().take_while(|b| b.is_ascii_digit()).count()
}

/// A decimal integer of type `T`: ASCII digits, with a leading `-` for
/// signed types. A value that does not fit in `T` is an error at the
/// number's start ("integer `300` does not fit in u8"); on any failure
/// nothing is consumed.
///
/// ```
/// use gulm::{integer, Gulm};
///
/// assert_eq!(integer::<_, i16>(&mut Gulm::new("-300,")), Ok(-300));
/// let error = integer::<_, u8>(&mut Gulm::new("300")).unwrap_err();
/// assert_eq!(error.to_string(), "1:1: integer: integer `300` does not fit in u8");
/// let error = integer::<_, u8>(&mut Gulm::new("-1")).unwrap_err();
/// assert_eq!(error.to_string(), "1:1: integer: expected integer, found `-`");
/// ```
#[parser(raw)]
pub fn integer<I: AsRef<str>, T: Integer>(input: &mut Gulm<I>) -> Result<T> {
    let rest = input.rest().as_bytes();
    let sign = usize::from(T::SIGNED && rest.first() == Some(&b'-'));
    let len = sign + digits_len(&rest[sign..]);
    if len == sign {
        return fail(input, "integer", Expected::Label(Cow::Borrowed("integer")));
    }
    let parsed = input.rest()[..len].parse::<T>();
    match parsed {
        Ok(value) => {
            input.advance_ascii(len);
            Ok(value)
        }
        Err(_) => {
            let message = format!("integer `{}` does not fit in {}", excerpt(&input.rest()[..len]), T::NAME);
            Err(input.fail(input.position(), "integer", message))
        }
    }
}

/// The floating-point types that [`float`] reads.
pub trait Float: FromStr {
    /// The type's name, for the overflow message.
    const NAME: &'static str;
    /// Whether the value is neither infinite nor NaN.
    fn finite(&self) -> bool;
}

impl Float for f32 {
    const NAME: &'static str = "f32";
    fn finite(&self) -> bool {
        self.is_finite()
    }
}

impl Float for f64 {
    const NAME: &'static str = "f64";
    fn finite(&self) -> bool {
        self.is_finite()
    }
}

/// A decimal floating-point number of type `T`: `-`? digits (`.`
/// digits?)? (`e` or `E`, `+` or `-`?, digits)?, or with no digits before a `.`
/// that has some after it. A number too large for `T` is an error at its
/// start ("float `1e999` is out of range for f64"); on any failure nothing
/// is consumed.
///
/// ```
/// use gulm::{float, Gulm};
///
/// assert_eq!(float::<_, f64>(&mut Gulm::new("-2.5e3]")), Ok(-2500.0));
/// assert_eq!(float::<_, f64>(&mut Gulm::new(".5")), Ok(0.5));
/// let error = float::<_, f32>(&mut Gulm::new("1e39")).unwrap_err();
/// assert_eq!(error.to_string(), "1:1: float: float `1e39` is out of range for f32");
/// ```
#[parser(raw)]
pub fn float<I: AsRef<str>, T: Float>(input: &mut Gulm<I>) -> Result<T> {
    let rest = input.rest().as_bytes();
    let mut len = usize::from(rest.first() == Some(&b'-'));
    let whole = digits_len(&rest[len..]);
    len += whole;
    let mut fraction = 0;
    if rest.get(len) == Some(&b'.') {
        fraction = digits_len(&rest[len + 1..]);
        if whole > 0 || fraction > 0 {
            len += 1 + fraction;
        }
    }
    if whole == 0 && fraction == 0 {
        return fail(input, "float", Expected::Label(Cow::Borrowed("number")));
    }
    if matches!(rest.get(len), Some(b'e' | b'E')) {
        let sign = usize::from(matches!(rest.get(len + 1), Some(b'+' | b'-')));
        let exponent = digits_len(&rest[len + 1 + sign..]);
        if exponent > 0 {
            len += 1 + sign + exponent;
        }
    }
    let text = &input.rest()[..len];
    match text.parse::<T>() {
        Ok(value) if value.finite() => {
            input.advance_ascii(len);
            Ok(value)
        }
        _ => {
            let message = format!("float `{}` is out of range for {}", excerpt(text), T::NAME);
            Err(input.fail(input.position(), "float", message))
        }
    }
}
