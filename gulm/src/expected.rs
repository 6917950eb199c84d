//! What a parser looked for and what it found instead, as messages name
//! them.

use std::borrow::Cow;
use std::fmt;

/// Something a parser looked for and did not find: one entry of the set
/// that [`Error::expected`](crate::Error::expected) returns and its message lists.
///
/// It displays as the user reads it in "expected …": a character or a
/// literal in backticks, a label as written.
///
/// ```
/// use gulm::input::Expected;
///
/// let shown: Vec<String> = [Expected::Char('\n'), Expected::Literal("true".into()), Expected::Label("digit".into())]
///     .iter()
///     .map(ToString::to_string)
///     .collect();
/// assert_eq!(shown, ["line feed", "`true`", "digit"]);
/// ```
#[derive(Clone, Debug, PartialEq, Eq, Hash)]
pub enum Expected {
    /// One exact character.
    Char(char),
    /// An exact text.
    Literal(Cow<'static, str>),
    /// A name for a class of inputs, such as "digit" or "value".
    Label(Cow<'static, str>),
    /// One exact byte, in byte input.
    Byte(u8),
    /// An exact run of bytes, in byte input.
    Bytes(Cow<'static, [u8]>),
}

impl fmt::Display for Expected {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match self {
            Expected::Char(c) => write_char(f, *c),
            Expected::Literal(text) => write!(f, "`{}`", shown(text)),
            Expected::Label(name) => f.write_str(name),
            Expected::Byte(b) => write!(f, "{b:#04x}"),
            Expected::Bytes(bytes) => f.write_str(&byte_string(bytes)),
        }
    }
}

/// Writes a character as a message shows it: in backticks, or by its name
/// when it has no visible form (line breaks, tabs and the other control
/// characters).
fn write_char(f: &mut fmt::Formatter<'_>, c: char) -> fmt::Result {
    match c {
        '\n' => f.write_str("line feed"),
        '\r' => f.write_str("carriage return"),
        '\t' => f.write_str("tab"),
        c if c.is_control() => write!(f, "control character U+{:04X}", u32::from(c)),
        c => write!(f, "`{}`", shown(c.encode_utf8(&mut [0; 4]))),
    }
}

/// Text as a message shows it between backticks: quotes and backslashes as
/// they are, which the backticks leave plain, and only what has no visible
/// form (control characters, and the invisible ones `escape_debug` names)
/// escaped.
pub(crate) fn shown(text: &str) -> String {
    let mut out = String::with_capacity(text.len());
    for c in text.chars() {
        match c {
            '"' | '\'' | '\\' => out.push(c),
            c => out.extend(c.escape_debug()),
        }
    }
    out
}

/// What stood where a parser failed, as an [`Error`](crate::Error) holds it
/// ([`Error::found`](crate::Error::found)).
///
/// It displays as the user reads it in "found …": a character in
/// backticks, or words for what has no visible form.
///
/// ```
/// use gulm::{char_, Found, Gulm};
///
/// let shown: Vec<String> = ["x", "\r\n", "\r", "\t", "\u{7}", ""]
///     .iter()
///     .map(|text| char_(&mut Gulm::new(*text), ';').unwrap_err().found().unwrap().to_string())
///     .collect();
/// assert_eq!(shown, ["`x`", "line ending", "carriage return", "tab", "control character U+0007", "end of input"]);
/// assert_eq!(char_(&mut Gulm::new("\n"), ';').unwrap_err().found(), Some(Found::LineEnding));
/// ```
///
/// More kinds of input may add variants.
#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]
#[non_exhaustive]
pub enum Found {
    /// A character (not a line ending).
    Char(char),
    /// A line ending: `\n` or `\r\n`.
    LineEnding,
    /// The end of the input.
    EndOfInput,
    /// A byte, in byte input.
    Byte(u8),
}

impl fmt::Display for Found {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match *self {
            Found::Char(c) => write_char(f, c),
            Found::LineEnding => f.write_str("line ending"),
            Found::EndOfInput => f.write_str("end of input"),
            Found::Byte(b) => write!(f, "{b:#04x}"),
        }
    }
}

/// Bytes as a byte string literal, `b"IHDR"` or `b"\\x89PNG"`.
pub(crate) fn byte_string(bytes: &[u8]) -> String {
    let escaped: String = bytes.iter().flat_map(|&b| std::ascii::escape_default(b)).map(char::from).collect();
    format!("b\"{escaped}\"")
}
