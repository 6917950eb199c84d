//! The error of a failed parse.

use std::borrow::Cow;
use std::fmt;

use crate::input::{Gulm, ParserInfo, Position, Span};

/// The result of a parser: the standard `Result` with [`Error`].
pub type Result<T> = core::result::Result<T, Error>;

/// One entry of an error's context stack: a parser that failed and the
/// span it had covered when it gave up.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub struct Frame {
    /// The parser function that failed.
    pub info: ParserInfo,
    /// From where that parser started to where the input stood when it
    /// failed.
    pub span: Span,
}

/// A parse failure: where it happened, which parser reported it, what went
/// wrong, and the parsers it passed through on the way out.
///
/// It displays as `line:column: parser: message`, followed by one line per
/// frame of its stack:
///
/// ```
/// use gulm::{Error, Position};
///
/// let at = Position { offset: 4, line: 2, column: 1 };
/// let error = Error::new(at, "digit", "expected digit, found `x`");
/// assert_eq!(error.to_string(), "2:1: digit: expected digit, found `x`");
/// ```
///
/// `Error` deliberately converts from nothing but itself, so that the
/// `e.into()` that parser functions apply to every error under `?` always
/// has one answer. Do not give it further `From` impls: with a second one
/// the compiler can no longer infer those conversions.
#[derive(Clone, Debug, PartialEq, Eq)]
pub struct Error {
    /// Where the failure happened.
    pub position: Position,
    /// The name of the parser that reported it.
    pub parser: &'static str,
    /// What went wrong, for example "expected digit, found `x`". Empty
    /// when the error was made while the input's `emit_error` was false:
    /// such errors are dropped by `switch!`, so no message is built.
    pub message: Cow<'static, str>,
    /// The enclosing parser functions that failed because of this error,
    /// innermost first. Filled only while the input's
    /// `options.stacked_context` is true.
    pub stack: Vec<Frame>,
}

impl Error {
    /// An error at `position`, reported by `parser`.
    pub fn new(position: Position, parser: &'static str, message: impl Into<Cow<'static, str>>) -> Self {
        Error { position, parser, message: message.into(), stack: Vec::new() }
    }

    /// An error at the input's current position, whose message `make`
    /// builds only when the input's `emit_error` is true.
    pub fn at<I: AsRef<str>>(input: &Gulm<I>, parser: &'static str, make: impl FnOnce() -> String) -> Self {
        let message = if input.emit_error { Cow::Owned(make()) } else { Cow::Borrowed("") };
        Error::new(input.position(), parser, message)
    }

    /// Records that the parser `info` failed with this error after
    /// covering `ctxt`. Called by the code around parser functions; the
    /// innermost parser pushes first.
    pub fn push_info(&mut self, info: ParserInfo, ctxt: Span) {
        self.stack.push(Frame { info, span: ctxt });
    }
}

impl fmt::Display for Error {
    /// Formats as `line:column: parser: message`, or
    /// `line:column: parser failed` without a message, followed by one
    /// line `  in name at line:column` per stack frame.
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        if self.message.is_empty() {
            write!(f, "{}: {} failed", self.position, self.parser)?;
        } else {
            write!(f, "{}: {}: {}", self.position, self.parser, self.message)?;
        }
        for frame in &self.stack {
            write!(f, "\n  in {} at {}", frame.info.name, frame.span.start)?;
        }
        Ok(())
    }
}

impl std::error::Error for Error {}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn display_shows_position_parser_message_and_stack() {
        let at = |line, column| Position { offset: 0, line, column };
        let mut error = Error::new(at(2, 5), "digit", "expected digit, found `x`");
        assert_eq!(error.to_string(), "2:5: digit: expected digit, found `x`");
        error.push_info(ParserInfo { name: "number", raw: false }, Span { start: at(2, 3), end: at(2, 5) });
        error.push_info(ParserInfo { name: "list", raw: false }, Span { start: at(1, 1), end: at(2, 5) });
        assert_eq!(
            error.to_string(),
            "2:5: digit: expected digit, found `x`\n  in number at 2:3\n  in list at 1:1"
        );
        error.message = Cow::Borrowed("");
        assert!(error.to_string().starts_with("2:5: digit failed\n"));
    }

    #[test]
    fn message_is_built_only_when_errors_are_emitted() {
        let mut input = Gulm::new("abc");
        input.next_char();
        let built = Error::at(&input, "p", || "boom".to_string());
        assert_eq!((built.position.offset, built.message.as_ref()), (1, "boom"));
        input.emit_error = false;
        let skipped = Error::at(&input, "p", || unreachable!("message built while errors are muted"));
        assert_eq!(skipped.message, "");
    }
}
