//! The input a parser reads, the cursor `Gulm`, and the traits through
//! which parser functions mark, describe and rewind it.

use std::any::{Any, TypeId};
use std::fmt;

use crate::debug::Debugger;
use crate::failure::{Furthest, Recorded};
use crate::location::{ParserInfo, Position, Span};
use crate::source::{Kind, Source};

mod bytes;
mod cursor;
mod depth;
mod failures;
mod found;
mod seek;
mod text;

use cursor::Cursor;
pub(crate) use depth::Depth;
pub(crate) use failures::{fail, fail_label, fail_with};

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
    /// Where the input stands (see [`Cursor`]).
    pos: Cursor,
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
            .field("pos", &self.pos.position())
            .field("options", &self.options)
            .field("emit_error", &self.emit_error)
            .field("failures", &self.failures)
            .field("kind", &self.kind)
            .finish_non_exhaustive()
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
            pos: Cursor::at(start),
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

impl<I> Gulm<I> {
    /// The current position.
    #[inline]
    pub fn position(&self) -> Position {
        self.pos.position()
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
            return self.position();
        }
        if self.depth.below() {
            return self.enter_deep(info);
        }
        self.track_attempt();
        self.position()
    }

    /// The span from `marker` to the current position.
    fn context(&mut self, marker: Position) -> Span {
        Span { start: marker, end: self.position() }
    }
}

impl<I> Rewind for Gulm<I> {
    /// Moves to `marker`. A marker that is no place of this input (past
    /// its end, or inside a character of a text) moves the input to its
    /// end, so that the next read fails there instead of reading out of
    /// bounds; [`Gulm::seek`] is the checked way to move to an offset. A
    /// spent input (see [`Gulm::depth_error`]) stays at its end.
    #[inline]
    fn rewind_to(&mut self, marker: Position) {
        if self.holds(marker) {
            self.set_position(marker);
        } else {
            self.rewind_outside();
        }
    }
}

#[cfg(test)]
mod tests {
    use super::*;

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
