//! The parser input and the traits through which parser functions mark,
//! describe and rewind it.

use std::any::{Any, TypeId};
use std::borrow::Cow;
use std::fmt;
use std::rc::Rc;
use std::sync::Arc;

use crate::debug::Debugger;
use crate::depth::Depth;
use crate::error::Error;
use crate::failure::{Aside, Furthest, NOT_MUTED};
use crate::recovery::Recorded;

/// Describes one parser function to the runtime.
///
/// The wrapper around a parser function builds one value of this type per
/// call, with the function's name and whether it was declared `raw`, and
/// hands it to [`Input::mark`], to the debugger and to
/// [`Error::push_info`](crate::Error::push_info).
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub struct ParserInfo {
    /// The name of the parser function as written.
    pub name: &'static str,
    /// Whether the function was declared with `#[parser(raw)]`.
    pub raw: bool,
}

/// An input that parser functions can mark and describe.
///
/// A parser function marks its input when it starts and keeps the marker
/// until it returns; when it fails (or when a debugger is installed), it
/// asks for the context of that marker. The code around `#[parser]`
/// functions makes these calls; written out for [`Gulm`]:
///
/// ```
/// use gulm::input::{Input, ParserInfo, Rewind};
/// use gulm::Gulm;
///
/// let info = ParserInfo { name: "demo", raw: false };
/// let mut input = Gulm::new("abc");
/// let mark = Input::mark(&mut input, &info);
/// input.next_char();
/// let span = Input::context(&mut input, mark);
/// assert_eq!((input.slice(span), span.to_string().as_str()), ("a", "1:1-1:2"));
/// Rewind::rewind_to(&mut input, mark);
/// assert_eq!(input.rest(), "abc");
/// ```
pub trait Input {
    /// What [`mark`](Input::mark) returns: enough to describe, and possibly
    /// restore, the place where a parser started.
    type Marker: Copy;
    /// What [`context`](Input::context) returns: the description attached
    /// to errors and passed to the debugger.
    type Context;

    /// Marks the current place in the input for the parser `info`.
    fn mark(&mut self, info: &ParserInfo) -> Self::Marker;

    /// Describes what happened since `marker` was taken.
    fn context(&mut self, marker: Self::Marker) -> Self::Context;
}

/// An input that can go back to a place it marked earlier.
pub trait Rewind: Input {
    /// Returns the input to the place where `marker` was taken.
    fn rewind_to(&mut self, marker: Self::Marker);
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
/// This is the context of [`Gulm`]: for a parser it spans from where the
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

/// Settings that the code around every parser function reads.
///
/// Write the fields you set and take the rest from the default, so that
/// settings added later do not break the literal:
/// `Options { stacked_context: true, ..Options::default() }`.
pub struct Options {
    /// Receives the entry and exit of every parser function when present.
    pub debugger: Option<Box<dyn Debugger>>,
    /// When true, every parser function that fails pushes its name and
    /// span onto the error's stack ([`Error::stack`](crate::Error::stack)).
    pub stacked_context: bool,
    /// How many errors [`recover`](crate::recover) records before parsing
    /// stops with an error that says so; 100 by default.
    pub max_errors: usize,
    /// The most stack, in bytes, that parser functions may take below the
    /// place where the input was made; one entered deeper fails with
    /// "nesting too deep" (see [`Gulm::depth_error`]). `None`, the default,
    /// is what the thread's stack has left there, less a margin of a
    /// quarter of that, at most 256 KiB. A limit never reaches past that:
    /// the bounds of the thread's stack are asked of the system, once per
    /// thread, on Linux, Android, macOS, iOS and Windows; elsewhere, and on
    /// a stack the system does not describe (a coroutine's), the default is
    /// 768 KiB and a limit is taken as it is.
    ///
    /// How deep that is depends on the grammar and the build: the `expr`
    /// example's six rules take about 4.3 KiB a level of parentheses in a
    /// release build and 13.5 KiB in a debug build.
    pub stack_limit: Option<usize>,
}

impl Default for Options {
    fn default() -> Self {
        Options { debugger: None, stacked_context: false, max_errors: 100, stack_limit: None }
    }
}

impl fmt::Debug for Options {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.debug_struct("Options")
            .field("debugger", &self.debugger.as_ref().map(|_| "..."))
            .field("stacked_context", &self.stacked_context)
            .field("max_errors", &self.max_errors)
            .field("stack_limit", &self.stack_limit)
            .finish()
    }
}

/// The parser input: a text `I` (usually `&str`) or bytes (usually
/// `&[u8]`; see [`Source`]), the current position in it, and the settings
/// that parser functions read.
///
/// Parsers move it forward character by character; `#[parser]` functions
/// and the primitives do that for you, and plain code can too:
///
/// ```
/// use gulm::Gulm;
///
/// let mut input = Gulm::new("é\nx");
/// assert_eq!(input.next_char(), Some('é'));
/// assert_eq!(input.next_char(), Some('\n'));
/// let here = input.position();
/// assert_eq!((here.offset, here.line, here.column), (3, 2, 1));
/// assert_eq!((input.peek_char(), input.rest()), (Some('x'), "x"));
/// ```
pub struct Gulm<I> {
    text: I,
    pos: Position,
    /// Settings read by the code around every parser function.
    pub options: Options,
    /// Whether failing parsers should build their full error messages.
    ///
    /// `switch!` sets it to false while it tries an arm, because the errors
    /// of failed attempts are dropped, and the combinators do while they
    /// try a parser. A failing primitive then leaves the message of its
    /// "expected …" error empty: what it expected is recorded in the input
    /// all the same, and the message can be made from that record later.
    /// Errors with a message of their own (`parse_error!`, an overflow)
    /// keep it. It is true otherwise.
    pub emit_error: bool,
    /// The furthest failure and what was expected there. Kept whatever
    /// `emit_error` says: the attempts of `switch!` are exactly the ones
    /// that tell what the input could have held when no arm matches.
    failures: Furthest,
    /// Text or bytes, and the source seen as bytes: taken from the
    /// [`Source`] impl when the input is made, so that what is shared by
    /// both kinds (errors, labels, attempts) can read the source without a
    /// bound.
    kind: Kind,
    view: fn(&I) -> &[u8],
    /// The errors that [`recover`](crate::recover) recorded.
    pub(crate) recorded: Recorded,
    /// The depth guard, which every parser function's mark consults.
    pub(crate) depth: Depth,
}

// Written out rather than derived: before Rust 1.70 a function pointer over
// a borrowed argument (`view`) has no `Debug`, and the oldest compiler the
// crate supports would refuse the derive.
impl<I: fmt::Debug> fmt::Debug for Gulm<I> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.debug_struct("Gulm")
            .field("text", &self.text)
            .field("pos", &self.pos)
            .field("options", &self.options)
            .field("emit_error", &self.emit_error)
            .field("failures", &self.failures)
            .field("kind", &self.kind)
            .finish_non_exhaustive()
    }
}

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
            Expected::Literal(text) => write!(f, "`{}`", text.escape_debug()),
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
        c => write!(f, "`{}`", c.escape_debug()),
    }
}

/// What stood where a parser failed, as an [`Error`] holds it
/// ([`Error::found`]).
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

/// A text whose slices may outlive the borrow of the [`Gulm`] that holds
/// it: for `&'a str` they are `&'a str`, so that a parser over
/// `Gulm<&'a str>` can return pieces of the original text; for owned texts
/// they borrow the input.
///
/// ```
/// use gulm::{parse_span, parser, take_while1, Gulm, Result};
///
/// /// A word, borrowed from the text rather than copied.
/// #[parser]
/// fn word<'a>(input: &mut Gulm<&'a str>) -> Result<&'a str> {
///     take_while1(char::is_alphabetic, "letter")?;
///     Ok(input.slice(parse_span!()))
/// }
///
/// let text = String::from("hello world");
/// let first = {
///     let mut input = Gulm::new(text.as_str());
///     word(&mut input).unwrap()
/// }; // the input is gone, the slice lives on
/// assert_eq!(first, "hello");
/// ```
pub trait Text<'s>: AsRef<str> {
    /// What [`Gulm::slice`] and [`Gulm::source`] return.
    type Slice: Copy + AsRef<str>;

    /// The bytes `start..end` of the text, which lie on character
    /// boundaries.
    fn cut(&'s self, start: usize, end: usize) -> Self::Slice;
}

impl<'s, 'a: 's> Text<'s> for &'a str {
    type Slice = &'a str;
    #[inline]
    fn cut(&'s self, start: usize, end: usize) -> &'a str {
        &self[start..end]
    }
}

impl<'s, 'a: 's> Text<'s> for &'a String {
    type Slice = &'a str;
    #[inline]
    fn cut(&'s self, start: usize, end: usize) -> &'a str {
        &self[start..end]
    }
}

macro_rules! owned_text {
    ($($t:ty),*) => {$(
        impl<'s> Text<'s> for $t {
            type Slice = &'s str;
            #[inline]
            fn cut(&'s self, start: usize, end: usize) -> &'s str {
                &AsRef::<str>::as_ref(self)[start..end]
            }
        }
    )*};
}

owned_text!(String, Box<str>, Rc<str>, Arc<str>, Cow<'_, str>);

/// The two kinds of input a [`Gulm`] reads.
#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]
pub enum Kind {
    /// Text, read character by character, with lines and columns.
    Text,
    /// Bytes, read byte by byte, with byte offsets only.
    Bytes,
}

/// What a [`Gulm`] can read: a text or bytes, decided by the type alone.
///
/// Some types can be seen both ways (`String` and `&str` are `AsRef<str>`
/// and `AsRef<[u8]>`); this trait says which one they are, so that
/// `Gulm::new` has one answer: `str`, `String`, `Box<str>`, `Rc<str>`,
/// `Arc<str>` and `Cow<str>` are text; `[u8]`, `[u8; N]`, `Vec<u8>`,
/// `Box<[u8]>`, `Rc<[u8]>`, `Arc<[u8]>` and `Cow<[u8]>` are bytes; a
/// reference is what it refers to.
///
/// ```
/// use gulm::input::{Kind, Source};
///
/// assert_eq!(<&str as Source>::KIND, Kind::Text);
/// assert_eq!(<String as Source>::KIND, Kind::Text);
/// assert_eq!(<&[u8] as Source>::KIND, Kind::Bytes);
/// assert_eq!(<Vec<u8> as Source>::KIND, Kind::Bytes);
/// assert_eq!(Source::as_bytes(&"é"), [0xc3, 0xa9]);
/// ```
pub trait Source {
    /// Whether this is text or bytes.
    const KIND: Kind;
    /// The source seen as bytes (for text, its UTF-8).
    fn as_bytes(&self) -> &[u8];
}

impl<T: ?Sized + Source> Source for &T {
    const KIND: Kind = T::KIND;
    #[inline]
    fn as_bytes(&self) -> &[u8] {
        T::as_bytes(self)
    }
}

macro_rules! sources {
    ($kind:ident: $($t:ty),*) => {$(
        impl Source for $t {
            const KIND: Kind = Kind::$kind;
            #[inline]
            fn as_bytes(&self) -> &[u8] {
                str::as_bytes(AsRef::<str>::as_ref(self))
            }
        }
    )*};
}

impl Source for str {
    const KIND: Kind = Kind::Text;
    #[inline]
    fn as_bytes(&self) -> &[u8] {
        str::as_bytes(self)
    }
}

impl Source for [u8] {
    const KIND: Kind = Kind::Bytes;
    #[inline]
    fn as_bytes(&self) -> &[u8] {
        self
    }
}

impl<const N: usize> Source for [u8; N] {
    const KIND: Kind = Kind::Bytes;
    #[inline]
    fn as_bytes(&self) -> &[u8] {
        self
    }
}

impl<const N: usize> Binary for [u8; N] {}

sources!(Text: String, Box<str>, Rc<str>, Arc<str>, Cow<'_, str>);

/// Byte input: the [`Source`]s of [`Kind::Bytes`], which the primitives of
/// [`bytes`](crate::bytes) read.
pub trait Binary: Source {}

impl<T: ?Sized + Binary> Binary for &T {}

macro_rules! binaries {
    ($($t:ty),*) => {$(
        impl Source for $t {
            const KIND: Kind = Kind::Bytes;
            #[inline]
            fn as_bytes(&self) -> &[u8] {
                AsRef::<[u8]>::as_ref(self)
            }
        }
        impl Binary for $t {}
    )*};
}

impl Binary for [u8] {}

binaries!(Vec<u8>, Box<[u8]>, Rc<[u8]>, Arc<[u8]>, Cow<'_, [u8]>);

/// Bytes whose slices may outlive the borrow of the [`Gulm`] that holds
/// them, as [`Text`] is for text: for `&'a [u8]` they are `&'a [u8]`, for
/// owned bytes they borrow the input.
///
/// ```
/// use gulm::bytes::take;
/// use gulm::Gulm;
///
/// let data = vec![1, 2, 3, 4];
/// let head = {
///     let mut input = Gulm::new(&data[..]);
///     take(&mut input, 2).unwrap()
/// }; // the input is gone, the slice lives on
/// assert_eq!(head, [1, 2]);
/// ```
pub trait BinarySlice<'s>: Binary {
    /// What [`Gulm::slice_bytes`], [`Gulm::source_bytes`] and
    /// [`take`](crate::bytes::take) return.
    type Slice: Copy + AsRef<[u8]>;

    /// The bytes `start..end`.
    fn cut_bytes(&'s self, start: usize, end: usize) -> Self::Slice;
}

impl<'s, 'a: 's> BinarySlice<'s> for &'a [u8] {
    type Slice = &'a [u8];
    #[inline]
    fn cut_bytes(&'s self, start: usize, end: usize) -> &'a [u8] {
        &self[start..end]
    }
}

impl<'s, 'a: 's, const N: usize> BinarySlice<'s> for &'a [u8; N] {
    type Slice = &'a [u8];
    #[inline]
    fn cut_bytes(&'s self, start: usize, end: usize) -> &'a [u8] {
        &self[start..end]
    }
}

impl<'s, 'a: 's> BinarySlice<'s> for &'a Vec<u8> {
    type Slice = &'a [u8];
    #[inline]
    fn cut_bytes(&'s self, start: usize, end: usize) -> &'a [u8] {
        &self[start..end]
    }
}

macro_rules! owned_binary {
    ($($t:ty),*) => {$(
        impl<'s> BinarySlice<'s> for $t {
            type Slice = &'s [u8];
            #[inline]
            fn cut_bytes(&'s self, start: usize, end: usize) -> &'s [u8] {
                &AsRef::<[u8]>::as_ref(self)[start..end]
            }
        }
    )*};
}

owned_binary!(Vec<u8>, Box<[u8]>, Rc<[u8]>, Arc<[u8]>, Cow<'_, [u8]>);

/// Bytes as a byte string literal, `b"IHDR"` or `b"\\x89PNG"`.
pub(crate) fn byte_string(bytes: &[u8]) -> String {
    let escaped: String = bytes.iter().flat_map(|&b| std::ascii::escape_default(b)).map(char::from).collect();
    format!("b\"{escaped}\"")
}

/// Byte input moves byte by byte and knows byte offsets only.
///
/// ```
/// use gulm::Gulm;
///
/// let mut input = Gulm::new(&[0x89, b'P', b'N', b'G'][..]);
/// assert_eq!(input.next_byte(), Some(0x89));
/// assert_eq!((input.peek_byte(), input.rest_bytes()), (Some(b'P'), &b"PNG"[..]));
/// assert_eq!(input.position().offset, 1);
/// ```
impl<I: Binary> Gulm<I> {
    /// The next byte, without consuming it.
    #[inline]
    pub fn peek_byte(&self) -> Option<u8> {
        self.text.as_bytes().get(self.pos.offset).copied()
    }

    /// Consumes and returns the next byte; `None` at the end.
    #[inline]
    pub fn next_byte(&mut self) -> Option<u8> {
        let b = self.peek_byte()?;
        self.pos.offset += 1;
        Some(b)
    }

    /// The bytes that have not been consumed yet.
    #[inline]
    pub fn rest_bytes(&self) -> &[u8] {
        &self.text.as_bytes()[self.pos.offset..]
    }

    /// The whole input; for `Gulm<&'a [u8]>` a `&'a [u8]` (see
    /// [`BinarySlice`]).
    pub fn source_bytes<'s>(&'s self) -> I::Slice
    where
        I: BinarySlice<'s>,
    {
        self.text.cut_bytes(0, self.text.as_bytes().len())
    }

    /// The bytes covered by `span`; for `Gulm<&'a [u8]>` a `&'a [u8]`.
    ///
    /// ```
    /// use gulm::bytes::{be_u16, take};
    /// use gulm::{parse_span, parser, Gulm, Result};
    ///
    /// /// A length-prefixed record, returned whole with its length.
    /// #[parser]
    /// fn record<'a>(input: &mut Gulm<&'a [u8]>) -> Result<&'a [u8]> {
    ///     let len = be_u16()?;
    ///     take(usize::from(len))?;
    ///     Ok(input.slice_bytes(parse_span!()))
    /// }
    ///
    /// assert_eq!(record(&mut Gulm::new(&[0, 1, 7, 8][..])), Ok(&[0, 1, 7][..]));
    /// ```
    ///
    /// # Panics
    ///
    /// If the span does not lie within the input, which cannot happen for
    /// spans taken from it.
    pub fn slice_bytes<'s>(&'s self, span: Span) -> I::Slice
    where
        I: BinarySlice<'s>,
    {
        self.text.cut_bytes(span.start.offset, span.end.offset)
    }

    /// The bytes `start..end`, which lie within the input.
    #[inline]
    pub(crate) fn cut_bytes<'s>(&'s self, start: usize, end: usize) -> I::Slice
    where
        I: BinarySlice<'s>,
    {
        self.text.cut_bytes(start, end)
    }

    /// Moves forward over `len` bytes, which are there.
    #[inline]
    pub(crate) fn advance_bytes(&mut self, len: usize) {
        self.pos.offset += len;
    }
}

impl<'a> Gulm<&'a [u8]> {
    /// Puts `bytes`, which start as the input's own do, in the place of
    /// the bytes it reads, and returns those: a bound on how far it reads,
    /// with positions that stay those of the whole input.
    pub(crate) fn replace_bytes(&mut self, bytes: &'a [u8]) -> &'a [u8] {
        std::mem::replace(&mut self.text, bytes)
    }
}

impl<I: Source> Gulm<I> {
    /// Makes an input at the start of `text` (or of bytes) with default
    /// options: no debugger, no stacked context.
    ///
    /// ```
    /// use gulm::Gulm;
    ///
    /// let text = Gulm::new("GIF89a");
    /// let bytes = Gulm::new(&b"GIF89a"[..]);
    /// assert_eq!((text.position().to_string(), bytes.position().to_string()), ("1:1".into(), "byte 0".into()));
    /// ```
    pub fn new(text: I) -> Self {
        Gulm::with_options(text, Options::default())
    }

    /// Makes an input at the start of `text` with the given options.
    ///
    /// Without a debugger in the options, the input records a trace when
    /// the environment variable `GULM_TRACE` asks for one (see
    /// [`trace`](crate::trace)).
    pub fn with_options(text: I, mut options: Options) -> Self {
        if options.debugger.is_none() {
            options.debugger = crate::trace::from_env(&text);
        }
        let start = match I::KIND {
            Kind::Text => Position::START,
            Kind::Bytes => Position::byte(0),
        };
        let depth = Depth::new(options.stack_limit);
        Gulm {
            text,
            pos: start,
            depth,
            options,
            emit_error: true,
            failures: Furthest { at: start, ..Furthest::default() },
            kind: I::KIND,
            view: I::as_bytes,
            recorded: Recorded::default(),
        }
    }
}

impl<I: AsRef<str>> Gulm<I> {
    /// The whole text; for `Gulm<&'a str>` a `&'a str` (see [`Text`]).
    pub fn source<'s>(&'s self) -> I::Slice
    where
        I: Text<'s>,
    {
        self.text.cut(0, self.text.as_ref().len())
    }

    /// The text that has not been consumed yet.
    #[inline]
    pub fn rest(&self) -> &str {
        &self.text.as_ref()[self.pos.offset..]
    }

}

impl<I> Gulm<I> {
    /// The current position.
    #[inline]
    pub fn position(&self) -> Position {
        self.pos
    }

    /// Whether the input is text or bytes.
    ///
    /// ```
    /// use gulm::{Gulm, Kind};
    ///
    /// // A `String` is text, though it is `AsRef<[u8]>` too.
    /// assert_eq!(Gulm::new(String::from("abc")).kind(), Kind::Text);
    /// assert_eq!(Gulm::new(b"abc".to_vec()).kind(), Kind::Bytes);
    /// ```
    pub fn kind(&self) -> Kind {
        self.kind
    }

    /// The whole source as bytes, whatever its kind.
    pub(crate) fn view(&self) -> &[u8] {
        (self.view)(&self.text)
    }
}

impl<I: AsRef<str>> Gulm<I> {

    /// The text covered by `span`.
    ///
    /// # Panics
    ///
    /// If the span does not lie within the text on character boundaries,
    /// which cannot happen for spans taken from this input.
    pub fn slice<'s>(&'s self, span: Span) -> I::Slice
    where
        I: Text<'s>,
    {
        self.text.cut(span.start.offset, span.end.offset)
    }

    /// Moves forward over every character that `pred` accepts and returns
    /// the position where that stretch began.
    #[inline]
    pub fn skip_while(&mut self, mut pred: impl FnMut(char) -> bool) -> Position {
        let start = self.pos;
        // Most runs are short and plain: ASCII other than line feeds, one
        // column each. That loop is inlined where it is used; the first
        // line feed or wide character goes on in the general loop.
        let bytes = &self.text.as_ref().as_bytes()[start.offset..];
        let mut end = 0;
        while let Some(&b) = bytes.get(end) {
            // `b >= 0x80 || b == b'\n'` in one comparison: the xor takes a
            // line feed to 0, which the subtraction takes to the top.
            if (b ^ b'\n').wrapping_sub(1) >= 0x7f {
                self.pos.offset += end;
                self.pos.column += end;
                self.skip_while_from_wide_or_line_feed(pred);
                return start;
            }
            if !pred(char::from(b)) {
                break;
            }
            end += 1;
        }
        self.pos.offset += end;
        self.pos.column += end;
        start
    }

    /// The general loop of [`skip_while`](Gulm::skip_while), which keeps
    /// count of lines and wide characters.
    #[inline(never)]
    fn skip_while_from_wide_or_line_feed(&mut self, mut pred: impl FnMut(char) -> bool) {
        let start = self.pos;
        let rest = &self.text.as_ref()[start.offset..];
        let bytes = rest.as_bytes();
        // The column comes from the bytes since the last line feed, less
        // the bytes of wide characters beyond their first.
        let (mut end, mut lines, mut line_start, mut wide) = (0, 0, 0, 0);
        while let Some(&b) = bytes.get(end) {
            if b < 0x80 {
                if !pred(char::from(b)) {
                    break;
                }
                end += 1;
                if b == b'\n' {
                    (lines, line_start, wide) = (lines + 1, end, 0);
                }
            } else {
                let c = rest[end..].chars().next().expect("within the text");
                if !pred(c) {
                    break;
                }
                end += c.len_utf8();
                wide += c.len_utf8() - 1;
            }
        }
        let (line, column) = match lines {
            0 => (start.line, start.column + end - wide),
            _ => (start.line + lines, 1 + end - line_start - wide),
        };
        self.pos = Position { offset: start.offset + end, line, column };
    }

    /// Moves forward over `len` bytes of ASCII text other than line feeds.
    pub(crate) fn advance_ascii(&mut self, len: usize) {
        self.pos.offset += len;
        self.pos.column += len;
    }

}

impl<I> Gulm<I> {
    /// The record of failures, for [`recover`](crate::recover).
    pub(crate) fn failures_mut(&mut self) -> &mut Furthest {
        &mut self.failures
    }

    /// Moves to `position`, which was taken from this input; a spent
    /// input stays at its end.
    pub(crate) fn set_position(&mut self, position: Position) {
        if !self.depth.is_spent() {
            self.pos = position;
        }
    }

    /// What the entry of a rule of the grammar does to the muted attempts:
    /// see [`Input::mark`].
    #[inline(always)]
    pub(crate) fn track_attempt(&mut self) {
        if self.emit_error {
            self.failures.attempt_from = NOT_MUTED;
        } else if self.failures.attempt_from == NOT_MUTED {
            self.failures.attempt_from = self.pos.offset;
        }
    }

    /// The error of every failure once the depth guard has tripped.
    #[inline(always)]
    pub(crate) fn depth_failure(&self) -> Option<Error> {
        if self.depth.is_spent() {
            return self.depth.error();
        }
        None
    }

    /// Records that `what` would have been accepted at the current
    /// position, where a parser has just failed.
    ///
    /// The input keeps the furthest position where that happened and the
    /// set of everything expected there; [`Error::furthest`] turns them
    /// into an error, and so does every primitive that fails there. The
    /// primitives and combinators of this crate call it on each failure; a
    /// parser of your own that looks at characters itself calls it to take
    /// part.
    ///
    /// ```
    /// use gulm::input::Expected;
    /// use gulm::{char_, digit, Gulm};
    ///
    /// let mut input = Gulm::new("x");
    /// assert!(digit(&mut input).is_err());
    /// assert!(char_(&mut input, '(').is_err());
    /// input.note_expected(Expected::Label("name".into()));
    /// let expected: Vec<String> = input.expected().iter().map(ToString::to_string).collect();
    /// assert_eq!(expected, ["digit", "`(`", "name"]);
    /// ```
    #[inline]
    pub fn note_expected(&mut self, what: Expected) {
        // The entry is moved into the set, not copied. Most failures stand
        // further on than any before them: the set starts afresh with it.
        let at = self.pos;
        if at.offset > self.failures.at.offset && self.options.debugger.is_none() {
            self.failures.restart(at, what, self.emit_error);
            return;
        }
        let reached = self.failures.reach(at, at.offset, self.emit_error);
        if let Some(debugger) = self.options.debugger.as_deref_mut() {
            debugger.on_expected(&what, at);
        }
        if reached {
            self.failures.looks = self.failures.looks.wrapping_add(1);
            if !self.failures.expected.contains(&what) {
                self.failures.expected.push(what);
            }
        }
    }

    /// [`note_expected`](Gulm::note_expected) for an entry that is only
    /// built when the set does not hold it yet; `is` recognises it.
    #[inline]
    pub(crate) fn note_expected_with(&mut self, is: impl Fn(&Expected) -> bool, make: impl FnOnce() -> Expected) {
        let at = self.pos;
        let reached = self.failures.reach(at, at.offset, self.emit_error);
        if reached {
            self.failures.looks = self.failures.looks.wrapping_add(1);
        }
        let wanted = reached && !self.failures.expected.iter().any(is);
        if !wanted && self.options.debugger.is_none() {
            return;
        }
        let what = make();
        if let Some(debugger) = self.options.debugger.as_deref_mut() {
            debugger.on_expected(&what, at);
        }
        if wanted {
            self.failures.expected.push(what);
        }
    }

    /// How many failures `cut` has let through on this input so far.
    pub(crate) fn cuts(&self) -> usize {
        self.failures.cuts
    }

    /// How many failures have been noted at or beyond the furthest
    /// position so far, those already expected there included.
    pub(crate) fn looks(&self) -> usize {
        self.failures.looks
    }

    /// The furthest position at which a parser failed, or the start when
    /// none has.
    pub fn furthest(&self) -> Position {
        self.failures.reported_at()
    }

    /// What would have been accepted at [`furthest`](Gulm::furthest), in
    /// the order the parsers looked for it.
    pub fn expected(&self) -> &[Expected] {
        self.failures.reported().1
    }

    /// Replaces what was expected at `at` by the entries `keep` that were
    /// there before, and the label `name`. Labels use it to stand for the parser
    /// they name when it failed without getting anywhere.
    pub(crate) fn relabel(&mut self, at: Position, keep: usize, name: &str) {
        if self.failures.at.offset == at.offset {
            self.failures.expected.truncate(keep);
        }
        let here = std::mem::replace(&mut self.pos, at);
        // The name is copied only when the set does not hold it already.
        self.note_expected_with(
            |e| matches!(e, Expected::Label(l) if l == name),
            || Expected::Label(Cow::Owned(name.to_string())),
        );
        self.pos = here;
    }

    /// What stands at byte `offset` of the source: a character or a line
    /// ending in text, a byte in byte input, or the end.
    pub(crate) fn found_at(&self, offset: usize) -> Found {
        let rest = self.view().get(offset..).unwrap_or(&[]);
        match self.kind {
            Kind::Bytes => rest.first().map_or(Found::EndOfInput, |&b| Found::Byte(b)),
            Kind::Text => {
                if rest.starts_with(b"\n") || rest.starts_with(b"\r\n") {
                    return Found::LineEnding;
                }
                // At most one character, cut where the text is valid UTF-8.
                let head = &rest[..rest.len().min(4)];
                let head = std::str::from_utf8(head)
                    .unwrap_or_else(|e| std::str::from_utf8(&head[..e.valid_up_to()]).unwrap_or(""));
                head.chars().next().map_or(Found::EndOfInput, Found::Char)
            }
        }
    }

    /// Fails with a message of its own: the error of a parser that found
    /// something wrong and says what, at `at` (the current position or one
    /// saved earlier), under the name `parser`.
    ///
    /// Unlike "expected …" errors, the message is made even while
    /// `emit_error` is false, and it is recorded as the furthest failure
    /// when `at` is at or beyond it: an overflow inside an arm of a
    /// `switch!` is what [`parse_expected!`](crate::parse_expected!)
    /// reports afterwards, rather than what the next arm expected at the
    /// same place. [`parse_error!`](crate::parse_error!) calls it.
    ///
    /// ```
    /// use gulm::{char_, integer, parse_expected, parser, switch, ws, Gulm, Result};
    ///
    /// #[parser]
    /// fn length(input: &mut Gulm<&str>) -> Result<u8> {
    ///     ws()?;
    ///     Ok(integer()?)
    /// }
    ///
    /// #[parser]
    /// fn field(input: &mut Gulm<&str>) -> Result<Option<u8>> {
    ///     switch! {
    ///         n @ length() => Ok(Some(n)),
    ///         char_('\n') => Ok(None),
    ///         _ => parse_expected!(),
    ///     }
    /// }
    ///
    /// // `length` failed where it started, and the next arm was tried.
    /// let error = field(&mut Gulm::new("300")).unwrap_err();
    /// assert_eq!(error.to_string(), "1:1: field: integer `300` does not fit in u8");
    /// ```
    pub fn fail(&mut self, at: Position, parser: &'static str, message: impl Into<Cow<'static, str>>) -> Error {
        if let Some(error) = self.depth_failure() {
            return error;
        }
        let message = message.into();
        let pos = self.pos.offset;
        if self.failures.reach(at, pos, self.emit_error) && self.failures.message.is_none() {
            self.failures.message = Some(message.clone());
        }
        let found = self.found_at(at.offset);
        Error::new(at, parser, message).with_expected(Vec::new(), found)
    }

    /// [`fail`](Gulm::fail) for a message that says more than the one
    /// already recorded at `at`, which it replaces: the same failure told
    /// with where it happened ("item 3 of 5: …").
    pub(crate) fn fail_instead(&mut self, at: Position, parser: &'static str, message: String) -> Error {
        if self.failures.at.offset == at.offset {
            self.failures.message = None;
        }
        self.fail(at, parser, message)
    }

    /// Forgets what was expected at byte `offset` when the furthest failure
    /// stands there and none was made final: it was looked for where
    /// nothing could have stood.
    pub(crate) fn forget_failures_at(&mut self, offset: usize) {
        let failures = &mut self.failures;
        if failures.at.offset == offset && failures.committed.is_none() {
            failures.expected.clear();
            failures.message = None;
            failures.deep = false;
        }
    }

    /// The error of a parser `parser` that failed at the current position
    /// after recording what it expected there (`own`, if it is known).
    ///
    /// While `emit_error` is false it is only a placeholder with an empty
    /// message, which [`complete`](Gulm::complete) fills in. Otherwise it
    /// reports the furthest failure if that stands here (with everything
    /// expected here) or is a deep failure further on; else what `own`
    /// names.
    #[inline]
    pub(crate) fn expected_error(&self, parser: &'static str, own: Option<&Expected>) -> Error {
        let at = self.pos;
        if let Some(error) = self.depth_failure() {
            return error;
        }
        if !self.emit_error {
            return Error::new(at, parser, Cow::Borrowed(""));
        }
        if self.failures.covers(at) || own.is_none() {
            return self.furthest_error(at, parser);
        }
        let found = self.found_at(at.offset);
        let own = own.expect("checked above");
        let shown = self.found_text(at.offset, std::slice::from_ref(own));
        Error::new(at, parser, format!("expected {own}, found {shown}")).with_expected(vec![own.clone()], found)
    }

    /// The furthest failure under `parser` when it lies at or beyond `at`;
    /// else "unexpected …" at `at`.
    /// While `emit_error` is false the error is a placeholder with an empty
    /// message at the place it would report.
    pub(crate) fn furthest_error(&self, at: Position, parser: &'static str) -> Error {
        if let Some(error) = self.depth_failure() {
            return error;
        }
        let there = self.failures.reported_at();
        let behind = there.offset < at.offset || self.failures.is_empty();
        if !self.emit_error {
            return Error::new(if behind { at } else { there }, parser, Cow::Borrowed(""));
        }
        if behind {
            let found = self.found_at(at.offset);
            return Error::new(at, parser, format!("unexpected {found}")).with_expected(Vec::new(), found);
        }
        let (_, expected, _, _) = self.failures.reported();
        let shown = self.found_text(there.offset, expected);
        self.failures.error(parser, self.found_at(there.offset), &shown)
    }

    /// Gives a placeholder error of a muted attempt (see
    /// [`expected_error`](Gulm::expected_error)) the message it would have
    /// had: the record of the furthest failure stands for what the attempt
    /// expected. Its parser, position and stack stay as they were; errors
    /// with a message are returned as they are.
    pub(crate) fn complete(&self, error: Error) -> Error {
        if !error.message.is_empty() || error.is_cut() {
            return error;
        }
        // What the attempt expected is what the record holds at its place;
        // past a record that moved on without it, only what stands there
        // can be told.
        let at = if self.failures.covers(error.position) { self.failures.reported_at() } else { error.position };
        self.furthest_error(at, error.parser).with_stack_of(error)
    }

    /// Makes `error`, which a parser after [`cut`](crate::cut) returned,
    /// the final failure: its message is made now if it was muted.
    pub(crate) fn commit(&mut self, error: Error) -> Error {
        let error = if error.message.is_empty() {
            let emit = std::mem::replace(&mut self.emit_error, true);
            let filled = self.complete(error);
            self.emit_error = emit;
            filled
        } else {
            error
        };
        self.failures.commit(&error);
        error.into_cut()
    }

    /// Sets the failures recorded so far aside while the parser after a
    /// [`cut`](crate::cut) runs, so that its failure is reported as it is.
    pub(crate) fn set_failures_aside(&mut self) -> Aside {
        self.failures.set_aside(self.pos)
    }

    /// Takes back the failures that
    /// [`set_failures_aside`](Gulm::set_failures_aside) put aside.
    pub(crate) fn take_failures_back(&mut self, aside: Aside) {
        self.failures.take_back(aside);
    }

    /// Puts back the failures that
    /// [`set_failures_aside`](Gulm::set_failures_aside) put aside, and
    /// forgets those recorded since.
    pub(crate) fn restore_failures(&mut self, aside: Aside) {
        self.failures.restore(aside);
    }

    /// Starts a muted attempt at the current position: messages off, and
    /// the start remembered when this is the outermost one. Returns what
    /// [`end_attempt`](Gulm::end_attempt) restores.
    #[inline]
    pub(crate) fn begin_attempt(&mut self) -> (bool, usize) {
        let saved = (self.emit_error, self.failures.attempt_from);
        if self.emit_error || self.failures.attempt_from == NOT_MUTED {
            self.failures.attempt_from = self.pos.offset;
        }
        self.emit_error = false;
        saved
    }

    /// Ends an attempt that [`begin_attempt`](Gulm::begin_attempt) began.
    #[inline]
    pub(crate) fn end_attempt(&mut self, saved: (bool, usize)) {
        (self.emit_error, self.failures.attempt_from) = saved;
    }

    /// Takes back the deep mark of a failure beyond `start`, which an
    /// attempt that the caller backs off to `start` made: it did not
    /// happen as far as later errors are concerned.
    pub(crate) fn forgive_beyond(&mut self, start: Position) {
        if self.failures.at.offset > start.offset {
            self.failures.deep = false;
        }
    }

    /// Whether the text from `start` to the current position is all
    /// whitespace; in byte input, whether nothing lies between them.
    pub(crate) fn only_blanks_since(&self, start: Position) -> bool {
        let between = self.view().get(start.offset..self.pos.offset).unwrap_or(&[]);
        match self.kind {
            Kind::Bytes => between.is_empty(),
            Kind::Text => std::str::from_utf8(between).map_or(false, |text| text.chars().all(char::is_whitespace)),
        }
    }
}

impl<I: AsRef<str>> Gulm<I> {

    /// The next character, without consuming it.
    #[inline]
    pub fn peek_char(&self) -> Option<char> {
        let text = self.text.as_ref();
        match *text.as_bytes().get(self.pos.offset)? {
            b if b < 0x80 => Some(char::from(b)),
            _ => wide_char_at(text, self.pos.offset),
        }
    }

    /// Consumes the next character if it is `c`. Not a parser: it records
    /// nothing when the character is another, which suits code that
    /// decides on the next character and reports failures itself.
    ///
    /// ```
    /// use gulm::Gulm;
    ///
    /// let mut input = Gulm::new("-1");
    /// assert_eq!((input.next_if('+'), input.next_if('-'), input.rest()), (None, Some('-'), "1"));
    /// assert_eq!(input.next_if_in(&['0', '1']), Some('1'));
    /// ```
    #[inline]
    pub fn next_if(&mut self, c: char) -> Option<char> {
        self.next_if_in(&[c])
    }

    /// Consumes the next character if it is one of `set`; see
    /// [`next_if`](Gulm::next_if).
    #[inline]
    pub fn next_if_in(&mut self, set: &[char]) -> Option<char> {
        let c = self.peek_char()?;
        if !set.contains(&c) {
            return None;
        }
        self.step_over(c);
        Some(c)
    }

    /// Consumes and returns the next character, keeping line and column
    /// up to date. Returns `None` at the end of the text.
    #[inline]
    pub fn next_char(&mut self) -> Option<char> {
        let c = self.peek_char()?;
        self.step_over(c);
        Some(c)
    }

    /// Moves over `c`, the next character.
    #[inline]
    pub(crate) fn step_over(&mut self, c: char) {
        self.pos.offset += c.len_utf8();
        if c == '\n' {
            self.pos.line += 1;
            self.pos.column = 1;
        } else {
            self.pos.column += 1;
        }
    }

}

impl<I> Gulm<I> {
    /// The installed debugger, if there is one and it is a `D`.
    ///
    /// ```
    /// use gulm::{Debugger, Gulm, Options, ParserInfo, Span, Trace};
    ///
    /// struct Quiet;
    /// impl Debugger for Quiet {
    ///     fn on_entry(&mut self, _info: &ParserInfo) {}
    ///     fn on_exit(&mut self, _info: &ParserInfo, _ok: bool, _ctxt: Span) {}
    /// }
    ///
    /// let options = Options { debugger: Some(Box::new(Trace::new())), stacked_context: false, ..Options::default() };
    /// let input = Gulm::with_options("", options);
    /// assert!(input.debugger::<Trace>().unwrap().events.is_empty());
    /// assert!(input.debugger::<Quiet>().is_none());
    /// assert!(Gulm::new("").debugger::<Trace>().is_none());
    /// ```
    pub fn debugger<D: Debugger>(&self) -> Option<&D> {
        let debugger: &dyn Debugger = self.options.debugger.as_deref()?;
        // `Any` is a supertrait, so this type id is the debugger's own, read
        // through its vtable (the cast to `&dyn Any` that would let
        // `downcast_ref` do this needs Rust 1.86).
        if Any::type_id(debugger) == TypeId::of::<D>() {
            // SAFETY: the debugger is a `D`, as its type id says, so the
            // data pointer of the trait object points to a `D`.
            Some(unsafe { &*(debugger as *const dyn Debugger as *const D) })
        } else {
            None
        }
    }
}

/// The character of more than one byte that starts at `offset`: out of
/// line, so that the ASCII case of [`Gulm::peek_char`] stays small enough
/// to inline wherever a parser looks at the next character.
#[inline(never)]
fn wide_char_at(text: &str, offset: usize) -> Option<char> {
    text[offset..].chars().next()
}

impl<I> Input for Gulm<I> {
    type Marker = Position;
    type Context = Span;

    /// The current position. A rule of the grammar entered while messages
    /// are on ends every muted attempt; the first one entered while they
    /// are off begins one (see [`Gulm::fail`]). The runtime's own parsers
    /// are left out: the primitives consume nothing when they fail, and
    /// the combinators mark their attempts themselves, so the hottest
    /// calls pay nothing for it.
    ///
    /// A parser function entered deeper than the depth guard allows (see
    /// [`Options::stack_limit`]) spends the input: see
    /// [`Gulm::depth_error`].
    #[inline]
    fn mark(&mut self, info: &ParserInfo) -> Position {
        if info.raw {
            // Nothing to track (see above), and nothing to guard: the
            // runtime's own parsers never call themselves, so every
            // recursion of a grammar passes through one of its own rules.
            return self.pos;
        }
        if self.depth.below() {
            return self.enter_deep(info);
        }
        self.track_attempt();
        self.pos
    }

    /// The span from `marker` to the current position.
    fn context(&mut self, marker: Position) -> Span {
        Span { start: marker, end: self.pos }
    }
}

impl<I> Rewind for Gulm<I> {
    /// Moves to `marker`. A marker that is no place of this input (past
    /// its end, or inside a character of a text) moves the input to its
    /// end, so that the next read fails there instead of reading out of
    /// bounds; [`Gulm::seek`] is the checked way to move to an offset. A
    /// spent input (see [`Gulm::depth_error`]) stays at its end.
    fn rewind_to(&mut self, marker: Position) {
        let to = if self.holds(marker) { marker } else { self.end() };
        self.set_position(to);
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn next_char_tracks_lines_columns_and_bytes() {
        let mut input = Gulm::new("aé\nz");
        let mut seen = Vec::new();
        while let Some(c) = input.next_char() {
            seen.push((c, input.position()));
        }
        let pos = |offset, line, column| Position { offset, line, column };
        assert_eq!(
            seen,
            [('a', pos(1, 1, 2)), ('é', pos(3, 1, 3)), ('\n', pos(4, 2, 1)), ('z', pos(5, 2, 2))]
        );
        assert_eq!(input.rest(), "");
        assert_eq!(input.next_char(), None);
        assert_eq!(input.position(), pos(5, 2, 2));
    }

    #[test]
    fn skip_while_counts_lines_and_wide_characters_like_next_char() {
        for text in ["aé\nßx;", "éé;", "\n\n;", "ab\nc€\n\u{1F680}z;", ";", "xabc;", "xab é;", "xa\tb\n;"] {
            let mut stepped = Gulm::new(text);
            stepped.next_char();
            let mut skipped = Gulm::new(text);
            skipped.next_char();
            while matches!(stepped.peek_char(), Some(c) if c != ';') {
                stepped.next_char();
            }
            let start = skipped.position();
            assert_eq!(skipped.skip_while(|c| c != ';'), start, "{text:?}");
            assert_eq!(skipped.position(), stepped.position(), "{text:?}");
        }
    }

    #[test]
    fn rewind_restores_position_and_rest() {
        let info = ParserInfo { name: "t", raw: false };
        let mut input = Gulm::new(String::from("ab\ncd"));
        input.next_char();
        let mark = Input::mark(&mut input, &info);
        input.next_char();
        input.next_char();
        input.next_char();
        let span = Input::context(&mut input, mark);
        assert_eq!(input.slice(span), "b\nc");
        assert_eq!(span.to_string(), "1:2-2:2");
        Rewind::rewind_to(&mut input, mark);
        assert_eq!(input.position(), mark);
        assert_eq!(input.rest(), "b\ncd");
    }
}
