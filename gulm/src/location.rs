//! Where things are: places and stretches of the input, and the
//! description of a parser function that the generated code hands over.

use std::fmt;

/// Describes one parser function to the runtime.
///
/// The wrapper around a parser function builds one value of this type per
/// call, with the function's name and whether it was declared `raw`, and
/// hands it to [`Input::mark`](crate::input::Input::mark), to the debugger and to
/// [`Error::push_info`](crate::Error::push_info).
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub struct ParserInfo {
    /// The name of the parser function as written.
    pub name: &'static str,
    /// Whether the function was declared with `#[parser(raw)]`.
    pub raw: bool,
}

/// A place in the text: a byte offset with its line and column.
///
/// Lines and columns start at 1; columns count characters, not bytes. In
/// byte input, which has no lines, both are 0 ([`Position::byte`]).
#[derive(Clone, Copy, Debug, PartialEq, Eq, PartialOrd, Ord, Hash)]
pub struct Position {
    /// Byte offset from the start of the text.
    pub offset: usize,
    /// Line number, from 1.
    pub line: usize,
    /// Column number in characters, from 1.
    pub column: usize,
}

impl Position {
    /// The position of the first character of a text.
    pub const START: Position = Position { offset: 0, line: 1, column: 1 };

    /// The position of the byte at `offset` in byte input, which has no
    /// lines: its line and column are 0, and it displays as `byte OFFSET`.
    ///
    /// ```
    /// use gulm::Position;
    ///
    /// let at = Position::byte(12);
    /// assert!(at.is_byte());
    /// assert_eq!((at.to_string(), Position::START.is_byte()), ("byte 12".to_string(), false));
    /// ```
    pub const fn byte(offset: usize) -> Position {
        Position { offset, line: 0, column: 0 }
    }

    /// Whether this is a position in byte input (line 0), made by
    /// [`Position::byte`].
    pub const fn is_byte(&self) -> bool {
        self.line == 0
    }
}

impl Default for Position {
    fn default() -> Self {
        Position::START
    }
}

impl fmt::Display for Position {
    /// Formats as `line:column`, or as `byte OFFSET` in byte input.
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        if self.is_byte() {
            return write!(f, "byte {}", self.offset);
        }
        write!(f, "{}:{}", self.line, self.column)
    }
}

/// A stretch of text between two positions, `start` included, `end` not.
///
/// This is the context of [`Gulm`](crate::Gulm): for a parser it spans from where the
/// parser started to where the input stands when the context is taken.
#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]
pub struct Span {
    /// Where the stretch begins.
    pub start: Position,
    /// Where the stretch ends (exclusive).
    pub end: Position,
}

impl fmt::Display for Span {
    /// Formats as `line:column-line:column`, or as `bytes START-END` in
    /// byte input.
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        if self.start.is_byte() {
            return write!(f, "bytes {}-{}", self.start.offset, self.end.offset);
        }
        write!(f, "{}-{}", self.start, self.end)
    }
}
