//! Pieces of text that most grammars meet: strings with escapes, blanks
//! that stay on their line, and keywords.

use std::borrow::Cow;

use crate::combinators::{attempt, Tried};
use crate::error::Result;
use crate::expected::Expected;
use crate::failure::list;
use crate::parser;
use crate::stream::{fail_label, fail_with, Gulm};

/// A run of characters that `normal` accepts, broken by escapes: after
/// each `escape` character, a letter of `table` stands for its
/// replacement (`('n', '\n')`). Returns the unescaped text, borrowed from
/// the input when it held no escape. The run may be empty; it ends at the
/// first character that is neither normal nor `escape`, or at the end.
///
/// A letter that is not in the table is an error at that letter
/// ("unknown escape `\q`"); an escape character at the end of the input
/// is one after it. For escapes that take more than a letter (`\u{…}`),
/// see [`escaped_with`].
///
/// ```
/// use gulm::{char_, escaped, Gulm};
///
/// const ESCAPES: &[(char, char)] = &[('n', '\n'), ('t', '\t'), ('"', '"'), ('\\', '\\')];
/// let mut input = Gulm::new(r#"say \"hi\"\n" rest"#);
/// assert_eq!(escaped(&mut input, |c| c != '"', '\\', ESCAPES).unwrap(), "say \"hi\"\n");
/// assert_eq!(input.rest(), "\" rest");
///
/// let error = escaped(&mut Gulm::new(r#"a\qb""#), |c| c != '"', '\\', ESCAPES).unwrap_err();
/// assert_eq!(error.to_string(), r"1:3: escaped: unknown escape `\q`");
/// ```
#[parser(raw)]
pub fn escaped<'a>(
    input: &mut Gulm<&'a str>,
    normal: impl FnMut(char) -> bool,
    escape: char,
    table: &[(char, char)],
) -> Result<Cow<'a, str>> {
    let letter = |i: &mut Gulm<&'a str>| match i.peek_char().and_then(|c| table.iter().find(|&&(l, _)| l == c)) {
        Some(&(l, replacement)) => {
            i.step_over(l);
            Ok(replacement)
        }
        None => fail_label(i, "escaped", "escape"),
    };
    run_escaped(input, "escaped", normal, escape, letter)
}

/// Like [`escaped`], with a parser of what follows the escape character in
/// place of a table: it returns the character the escape stands for. When
/// it fails where it started, the escape is unknown, an error at its first
/// character; when it fails further in, its own error is the string's.
///
/// ```
/// use gulm::{char_, escaped_with, one_of, parse_error, parse_expected, parser, switch, take_while1, Gulm, Result};
///
/// #[parser]
/// fn escape(input: &mut Gulm<&str>) -> Result<char> {
///     switch! {
///         char_('n') => Ok('\n'),
///         c @ one_of("\"\\") => Ok(c),
///         char_('u') => {
///             char_('{')?;
///             let at = gulm::parse_position!();
///             let hex = take_while1(|c| c.is_ascii_hexdigit(), "hex digit")?;
///             char_('}')?;
///             let code = u32::from_str_radix(hex, 16).ok().and_then(char::from_u32);
///             match code {
///                 Some(c) => Ok(c),
///                 None => parse_error!(at at, "`{hex}` is not a character"),
///             }
///         },
///         _ => parse_expected!(),
///     }
/// }
///
/// let text = escaped_with(&mut Gulm::new(r#"\u{e9}t\u{e9}""#), |c| c != '"', '\\', escape);
/// assert_eq!(text.unwrap(), "été");
/// let error = escaped_with(&mut Gulm::new(r"\u{d800}"), |c| c != '"', '\\', escape).unwrap_err();
/// assert_eq!(error.to_string(), "1:4: escape: `d800` is not a character");
/// let error = escaped_with(&mut Gulm::new(r"ok\x"), |c| c != '"', '\\', escape).unwrap_err();
/// assert_eq!(error.to_string(), r"1:4: escaped_with: unknown escape `\x`");
/// ```
#[parser(raw)]
pub fn escaped_with<'a>(
    input: &mut Gulm<&'a str>,
    normal: impl FnMut(char) -> bool,
    escape: char,
    escapes: impl FnMut(&mut Gulm<&'a str>) -> Result<char>,
) -> Result<Cow<'a, str>> {
    run_escaped(input, "escaped_with", normal, escape, escapes)
}

/// The loop of [`escaped`] and [`escaped_with`], failing under the name
/// `parser`.
fn run_escaped<'a>(
    input: &mut Gulm<&'a str>,
    parser: &'static str,
    mut normal: impl FnMut(char) -> bool,
    escape: char,
    mut escapes: impl FnMut(&mut Gulm<&'a str>) -> Result<char>,
) -> Result<Cow<'a, str>> {
    let start = input.position().offset;
    let source: &'a str = input.source();
    let mut owned: Option<String> = None;
    loop {
        let run = input.skip_while(|c| c != escape && normal(c)).offset;
        let end = input.position().offset;
        if let Some(text) = owned.as_mut() {
            text.push_str(&source[run..end]);
        }
        if input.peek_char() != Some(escape) {
            break;
        }
        input.step_over(escape);
        let letter = input.position();
        match attempt(input, &mut escapes)? {
            Tried::Matched(c) => owned.get_or_insert_with(|| source[start..end].to_string()).push(c),
            Tried::Missed(_) => {
                let message = match input.peek_char() {
                    // What has no visible form is named, as in "found …":
                    // `\n` between backticks would read as a backslash and an `n`.
                    Some(c) if c.is_control() => {
                        format!("unknown escape: `{escape}` before {}", input.found_at(letter.offset))
                    }
                    Some(c) => {
                        format!("unknown escape `{escape}{}`", crate::expected::shown(c.encode_utf8(&mut [0; 4])))
                    }
                    None => format!("expected an escape after `{escape}`, found end of input"),
                };
                return Err(input.fail(letter, parser, message));
            }
        }
    }
    Ok(match owned {
        Some(text) => Cow::Owned(text),
        None => Cow::Borrowed(&source[start..input.position().offset]),
    })
}

/// Whether `c` is whitespace that does not end a line: everything
/// [`ws`](crate::ws) skips except line feeds, carriage returns, vertical
/// tabs, form feeds, next line (U+0085) and the Unicode line and
/// paragraph separators.
#[inline]
pub fn is_blank(c: char) -> bool {
    c == ' '
        || c == '\t'
        || (c.is_whitespace() && !matches!(c, '\n' | '\r' | '\u{b}' | '\u{c}' | '\u{85}' | '\u{2028}' | '\u{2029}'))
}

/// Zero or more blanks: spaces, tabs and the other whitespace that does
/// not end a line (see [`is_blank`]). Never fails, and never moves to
/// the next line, which [`ws`](crate::ws) does.
///
/// ```
/// use gulm::{blanks, line_ending, Gulm};
///
/// let mut input = Gulm::new(" \t \nnext");
/// blanks(&mut input).unwrap();
/// assert_eq!(line_ending(&mut input), Ok("\n"));
/// ```
#[parser(raw)]
pub fn blanks<I: AsRef<str>>(input: &mut Gulm<I>) -> Result<()> {
    input.skip_while(is_blank);
    Ok(())
}

/// One or more blanks (see [`blanks`]); fails with "expected blank" where
/// there is none, a line end included.
///
/// ```
/// use gulm::{blanks1, Gulm};
///
/// let mut input = Gulm::new("  x");
/// assert!(blanks1(&mut input).is_ok());
/// assert_eq!(input.rest(), "x");
/// let error = blanks1(&mut Gulm::new("\r\n")).unwrap_err();
/// assert_eq!(error.to_string(), "1:1: blanks1: expected blank, found line ending");
/// ```
#[parser(raw)]
pub fn blanks1<I: AsRef<str>>(input: &mut Gulm<I>) -> Result<()> {
    let start = input.skip_while(is_blank);
    if input.position() == start {
        return fail_label(input, "blanks1", "blank");
    }
    Ok(())
}

/// Whether `c` may continue an identifier, so that a keyword before it
/// would only be the start of a longer word: a letter, a digit or `_`.
#[inline]
fn continues_word(c: char) -> bool {
    c.is_alphanumeric() || c == '_'
}

/// The word `word`, when no letter, digit or `_` follows it: `keyword("true")`
/// takes `true` in `true,` and at the end of the input, but not the start
/// of `trueish`. Returns it. When it is missing, the input records the
/// word as expected; where the word stands at the start of a longer one,
/// the error shows that whole longer word, and elsewhere, as [`tag`](crate::tag)'s
/// does, the character found.
///
/// ```
/// use gulm::{keyword, Gulm};
///
/// let mut input = Gulm::new("true");
/// assert_eq!(keyword(&mut input, "true"), Ok("true"));
/// let error = keyword(&mut Gulm::new("trueish = 1"), "true").unwrap_err();
/// assert_eq!(error.to_string(), "1:1: keyword: expected `true`, found `trueish`");
/// let error = keyword(&mut Gulm::new("false"), "true").unwrap_err();
/// assert_eq!(error.to_string(), "1:1: keyword: expected `true`, found `f`");
/// ```
#[parser(raw)]
pub fn keyword<'l, I: AsRef<str>>(input: &mut Gulm<I>, word: &'l str) -> Result<&'l str> {
    let rest = input.rest();
    if rest.starts_with(word) {
        let after = rest[word.len()..].chars().next();
        if !after.map_or(false, continues_word) {
            input.skip_while({
                let mut left = word.len();
                move |c| {
                    let more = left > 0;
                    left = left.saturating_sub(c.len_utf8());
                    more
                }
            });
            return Ok(word);
        }
        return longer_word(input, word);
    }
    fail_with(
        input,
        "keyword",
        |e| matches!(e, Expected::Literal(l) if l == word),
        || Expected::Literal(Cow::Owned(word.to_string())),
    )
}

/// The failure of [`keyword`] where `word` stands at the start of a longer
/// word: the message shows that word rather than its first letter.
#[cold]
#[inline(never)]
fn longer_word<I: AsRef<str>, T>(input: &mut Gulm<I>, word: &str) -> Result<T> {
    let error = fail_with(
        input,
        "keyword",
        |e| matches!(e, Expected::Literal(l) if l == word),
        || Expected::Literal(Cow::Owned(word.to_string())),
    );
    let mut error = match error {
        Err(error) => error,
        ok => return ok,
    };
    let at = input.position();
    if input.emit_error && input.furthest() == at && error.position == at {
        let rest = input.rest();
        let len = word.len() + rest[word.len()..].find(|c| !continues_word(c)).unwrap_or(rest.len() - word.len());
        error.message = Cow::Owned(format!("expected {}, found `{}`", list(input.expected()), &rest[..len]));
    }
    Err(error)
}

#[cfg(test)]
mod tests {
    use super::*;
    use crate::{alt, char_, parse_expected, switch, tag};

    const ESCAPES: &[(char, char)] = &[('n', '\n'), ('"', '"'), ('\\', '\\')];

    type Run = fn(&mut Gulm<&str>) -> Result<String>;

    /// (label, parser, text, value or error, bytes consumed)
    type Case = (&'static str, Run, &'static str, core::result::Result<&'static str, &'static str>, usize);

    fn string(i: &mut Gulm<&str>) -> Result<String> {
        escaped(i, |c| c != '"', '\\', ESCAPES).map(Cow::into_owned)
    }

    const CASES: &[Case] = &[
        ("escaped empty run", string, "\"", Ok(""), 0),
        ("escaped at end", string, "", Ok(""), 0),
        ("escaped plain", string, "aé\"", Ok("aé"), 3),
        ("escaped escapes only", string, "\\\\\\n\\\"\"", Ok("\\\n\""), 6),
        ("escaped across lines", string, "a\nb\\nc\"", Ok("a\nb\nc"), 6),
        ("escaped unknown", string, "ab\\é", Err("1:4: escaped: unknown escape `\\é`"), 3),
        (
            "escaped before a line end",
            string,
            "a\\\r\nb",
            Err("1:3: escaped: unknown escape: `\\` before line ending"),
            2,
        ),
        ("escaped before a tab", string, "a\\\tb", Err("1:3: escaped: unknown escape: `\\` before tab"), 2),
        (
            "escaped escape at end",
            string,
            "ab\\",
            Err("1:4: escaped: expected an escape after `\\`, found end of input"),
            3,
        ),
        ("blanks stop at a line end", |i| blanks(i).map(|()| i.rest().to_string()), " \t\u{a0}\r\nx", Ok("\r\nx"), 4),
        ("blanks none", |i| blanks(i).map(|()| i.rest().to_string()), "x", Ok("x"), 0),
        (
            "blanks1 at end",
            |i| blanks1(i).map(|()| String::new()),
            "",
            Err("1:1: blanks1: expected blank, found end of input"),
            0,
        ),
        (
            "blanks1 form feed",
            |i| blanks1(i).map(|()| String::new()),
            "\u{c}",
            Err("1:1: blanks1: expected blank, found control character U+000C"),
            0,
        ),
        ("keyword at end", |i| keyword(i, "null").map(String::from), "null", Ok("null"), 4),
        ("keyword before punctuation", |i| keyword(i, "if").map(String::from), "if(", Ok("if"), 2),
        (
            "keyword before a digit",
            |i| keyword(i, "if").map(String::from),
            "if2",
            Err("1:1: keyword: expected `if`, found `if2`"),
            0,
        ),
        (
            "keyword before a wide letter",
            |i| keyword(i, "if").map(String::from),
            "ifé x",
            Err("1:1: keyword: expected `if`, found `ifé`"),
            0,
        ),
        (
            "keyword missing",
            |i| keyword(i, "if").map(String::from),
            "of",
            Err("1:1: keyword: expected `if`, found `o`"),
            0,
        ),
        (
            "keyword alternatives",
            |i| {
                alt(i, (|i: &mut Gulm<&str>| keyword(i, "in"), |i: &mut Gulm<&str>| keyword(i, "if"))).map(String::from)
            },
            "int",
            Err("1:1: alt: expected `in` or `if`, found `int`"),
            0,
        ),
    ];

    #[test]
    fn text_pieces_consume_and_fail_as_documented() {
        for &(label, run, text, expected, consumed) in CASES {
            let mut input = Gulm::new(text);
            let got = run(&mut input).map_err(|e| e.to_string());
            assert_eq!(got, expected.map(String::from).map_err(String::from), "{label}");
            assert_eq!(input.position().offset, consumed, "{label}");
        }
    }

    #[test]
    fn an_escaped_run_without_escapes_borrows_the_text() {
        let text = String::from("plain\"");
        let mut input = Gulm::new(text.as_str());
        assert!(matches!(escaped(&mut input, |c| c != '"', '\\', ESCAPES), Ok(Cow::Borrowed("plain"))));
    }

    #[crate::parser(raw)]
    fn value(input: &mut Gulm<&str>) -> Result<String> {
        switch! {
            char_('"') => {
                let s = escaped(|c| c != '"', '\\', ESCAPES)?;
                char_('"')?;
                Ok(s.into_owned())
            },
            tag("null") => Ok(String::new()),
            _ => parse_expected!(),
        }
    }

    #[test]
    fn an_unknown_escape_in_a_muted_arm_is_what_is_reported() {
        let error = value(&mut Gulm::new("\"a\\x\"")).unwrap_err();
        assert_eq!(error.to_string(), "1:4: escaped: unknown escape `\\x`");
        assert_eq!(value(&mut Gulm::new("\"a\\n\"")), Ok("a\n".to_string()));
    }
}
