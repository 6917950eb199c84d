//! The JSON example's grammar written with nom 7, as a user of nom would
//! write it: complete `&str` input, nom's default error type, `alt` over
//! the kinds of value, `separated_list0` for the members of containers,
//! `recognize` for numbers and `fold_many0` for strings with escapes.
//!
//! It returns the example's own value type (numbers as their text, strings
//! borrowed unless they hold escapes), so that both are printed by the same
//! code and compared value for value. It accepts what the example accepts:
//! the strict grammar, with containers nested at most `MAX_DEPTH` deep.

use std::borrow::Cow;

use nom::branch::alt;
use nom::bytes::complete::{tag, take_while, take_while1, take_while_m_n};
use nom::character::complete::{char, digit0, digit1, multispace0, one_of, satisfy};
use nom::combinator::{eof, map, map_opt, opt, recognize, value as to};
use nom::error::{Error, ErrorKind};
use nom::multi::{fold_many0, separated_list0};
use nom::sequence::{delimited, pair, preceded, separated_pair, terminated, tuple};
use nom::IResult;

use crate::example::Json;

/// The same bound as the example's.
const MAX_DEPTH: usize = 500;

/// The whole text: one value, then the end.
pub fn document(text: &str) -> Result<Json<'_>, nom::Err<Error<&str>>> {
    terminated(|i| value(i, 0), eof)(text).map(|(_, parsed)| parsed)
}

/// One value with the whitespace around it, inside `depth` containers.
fn value(i: &str, depth: usize) -> IResult<&str, Json<'_>> {
    delimited(
        multispace0,
        alt((
            map(|i| object(i, depth + 1), Json::Object),
            map(|i| array(i, depth + 1), Json::Array),
            map(string, Json::Str),
            map(number, Json::Num),
            map(tag("true"), |_| Json::Bool(true)),
            map(tag("false"), |_| Json::Bool(false)),
            map(tag("null"), |_| Json::Null),
        )),
        multispace0,
    )(i)
}

/// Fails for good when a container would nest deeper than the bound.
fn within(i: &str, depth: usize) -> IResult<&str, ()> {
    if depth > MAX_DEPTH {
        return Err(nom::Err::Failure(Error::new(i, ErrorKind::TooLarge)));
    }
    Ok((i, ()))
}

fn array(i: &str, depth: usize) -> IResult<&str, Vec<Json<'_>>> {
    let (i, _) = char('[')(i)?;
    let (i, _) = within(i, depth)?;
    delimited(multispace0, separated_list0(char(','), |i| value(i, depth)), char(']'))(i)
}

fn object(i: &str, depth: usize) -> IResult<&str, Vec<(Cow<'_, str>, Json<'_>)>> {
    let (i, _) = char('{')(i)?;
    let (i, _) = within(i, depth)?;
    let member = separated_pair(preceded(multispace0, string), preceded(multispace0, char(':')), |i| value(i, depth));
    delimited(multispace0, separated_list0(char(','), member), char('}'))(i)
}

/// `-`? (`0` | [1-9][0-9]*) (`.` [0-9]+)? ([eE] [+-]? [0-9]+)?, as its text.
fn number(i: &str) -> IResult<&str, &str> {
    recognize(tuple((
        opt(char('-')),
        alt((tag("0"), recognize(pair(satisfy(|c| matches!(c, '1'..='9')), digit0)))),
        opt(pair(char('.'), digit1)),
        opt(tuple((one_of("eE"), opt(one_of("+-")), digit1))),
    )))(i)
}

fn plain(c: char) -> bool {
    c != '"' && c != '\\' && c >= '\u{20}'
}

/// A string: borrowed from the text when it holds no escape.
fn string(i: &str) -> IResult<&str, Cow<'_, str>> {
    let (i, _) = char('"')(i)?;
    let (i, first) = take_while(plain)(i)?;
    if let Ok((i, _)) = char::<_, Error<&str>>('"')(i) {
        return Ok((i, Cow::Borrowed(first)));
    }
    let (i, copied) = fold_many0(
        alt((map(take_while1(plain), Piece::Text), map(preceded(char('\\'), escape), Piece::Char))),
        || first.to_string(),
        |mut copied, piece| {
            match piece {
                Piece::Text(text) => copied.push_str(text),
                Piece::Char(c) => copied.push(c),
            }
            copied
        },
    )(i)?;
    let (i, _) = char('"')(i)?;
    Ok((i, Cow::Owned(copied)))
}

enum Piece<'a> {
    Text(&'a str),
    Char(char),
}

/// One escape after its backslash.
fn escape(i: &str) -> IResult<&str, char> {
    alt((
        to('"', char('"')),
        to('\\', char('\\')),
        to('/', char('/')),
        to('\u{8}', char('b')),
        to('\u{c}', char('f')),
        to('\n', char('n')),
        to('\r', char('r')),
        to('\t', char('t')),
        preceded(char('u'), unicode),
    ))(i)
}

/// The hex digits of a `\u` escape; a high surrogate takes the `\u` escape
/// of a low one after it.
fn unicode(i: &str) -> IResult<&str, char> {
    alt((
        map_opt(separated_pair(hex4, tag("\\u"), hex4), |(high, low)| {
            let pair = (0xD800..=0xDBFF).contains(&high) && (0xDC00..=0xDFFF).contains(&low);
            pair.then(|| char::from_u32(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00))).flatten()
        }),
        map_opt(hex4, char::from_u32),
    ))(i)
}

fn hex4(i: &str) -> IResult<&str, u32> {
    map(take_while_m_n(4, 4, |c: char| c.is_ascii_hexdigit()), |digits| {
        u32::from_str_radix(digits, 16).expect("four hex digits")
    })(i)
}

#[cfg(test)]
mod tests {
    use super::*;

    /// Both readers accept and reject the same texts, with the same values.
    #[test]
    fn nom_reader_agrees_with_the_example() {
        let texts = [
            r#"{"a": [1, -0, 2.5e-3, true, false, null], "b": {}, "c": [ ], "d": "x\ny\u00e9\ud83d\ude80\/"}"#,
            " [\"plain\", \"\", \"\\\"\"] ",
            "[1 2]", "[1,]", "[01]", "{1:2}", "\"\\x\"", "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"",
            "\"a\u{1}\"", "[-]", "1.", "1e", "-01", "[] x", "", " ", "\"abc", "{\"a\" 1}", "tru", "[1,2",
            "1E+9", "0.0e-0", "{\"k\":1,}",
        ];
        for text in texts {
            let ours = crate::example::document(&mut gulm::Gulm::new(text)).ok();
            assert_eq!(document(text).ok(), ours, "{text:?}");
        }
        let deep = |n| format!("{}{}", "[".repeat(n), "]".repeat(n));
        assert!(document(&deep(MAX_DEPTH)).is_ok());
        assert!(document(&deep(MAX_DEPTH + 1)).is_err());
    }
}
