//! Watching parser functions run.

use std::any::Any;
use std::fmt;

use crate::expected::Expected;
use crate::location::{ParserInfo, Position, Span};

/// Receives the entry and exit of every parser function while it is
/// installed in [`Options::debugger`](crate::Options::debugger).
///
/// Calls nest: every `on_entry` is matched by one `on_exit` of the same
/// parser, after those of the parsers it called.
///
/// ```
/// use gulm::{digit, parser, Debugger, Gulm, Options, ParserInfo, Result, Span};
///
/// /// How deeply parser functions nest.
/// #[derive(Default)]
/// struct Depth {
///     now: usize,
///     deepest: usize,
/// }
///
/// impl Debugger for Depth {
///     fn on_entry(&mut self, _info: &ParserInfo) {
///         self.now += 1;
///         self.deepest = self.deepest.max(self.now);
///     }
///     fn on_exit(&mut self, _info: &ParserInfo, _ok: bool, _ctxt: Span) {
///         self.now -= 1;
///     }
/// }
///
/// #[parser]
/// fn two(input: &mut Gulm<&str>) -> Result<(char, char)> {
///     Ok((digit()?, digit()?))
/// }
///
/// let options = Options { debugger: Some(Box::new(Depth::default())), stacked_context: false, ..Options::default() };
/// let mut input = Gulm::with_options("12", options);
/// two(&mut input).unwrap();
/// assert_eq!(input.debugger::<Depth>().unwrap().deepest, 2); // `two`, then `digit`
/// ```
pub trait Debugger: Any {
    /// A parser function starts.
    fn on_entry(&mut self, info: &ParserInfo);
    /// A parser function ends; `ok` tells whether it succeeded, `ctxt`
    /// spans from where it started to where the input stands now (after
    /// any rewinding it did).
    fn on_exit(&mut self, info: &ParserInfo, ok: bool, ctxt: Span);
    /// A primitive, combinator or label looked for `what` at `at` and did
    /// not find it. Called inside the parser that looked, before its exit.
    fn on_expected(&mut self, what: &Expected, at: Position) {
        let _ = (what, at);
    }
}

/// One event recorded by [`Trace`].
#[derive(Clone, Debug, PartialEq, Eq)]
pub enum TraceEvent {
    /// A parser started, nested `depth` levels deep (0 for the outermost).
    Entry {
        /// Nesting level.
        depth: usize,
        /// The parser's name.
        name: &'static str,
    },
    /// A parser ended, at the same depth as its entry.
    Exit {
        /// Nesting level.
        depth: usize,
        /// The parser's name.
        name: &'static str,
        /// Whether it succeeded.
        ok: bool,
        /// What it covered.
        span: Span,
    },
    /// The parser that entered last looked for something and did not find
    /// it; `depth` is one more than that parser's.
    Expected {
        /// Nesting level.
        depth: usize,
        /// What it looked for.
        what: Expected,
        /// Where.
        at: Position,
    },
}

/// A debugger that records every entry and exit in order.
///
/// Its `Display` prints one line per event, indented by depth:
///
/// ```text
/// > pair
///   > number
///   < number ok 1:1-1:3
///   > char_
///     ? `,` at 1:3
///   < char_ failed 1:3-1:3
/// < pair failed 1:1-1:3
/// ```
///
/// The `?` lines name what a primitive or label looked for where it
/// failed.
///
/// Install it in [`Options::debugger`](crate::Options::debugger) and read
/// it back with [`Gulm::debugger`](crate::Gulm::debugger):
///
/// ```
/// use gulm::{digit, Gulm, Options, Trace, TraceEvent};
///
/// let options = Options { debugger: Some(Box::new(Trace::new())), stacked_context: false, ..Options::default() };
/// let mut input = Gulm::with_options("7", options);
/// digit(&mut input).unwrap();
/// let trace = input.debugger::<Trace>().unwrap();
/// assert_eq!(trace.events[0], TraceEvent::Entry { depth: 0, name: "digit" });
/// assert_eq!(trace.to_string(), "> digit\n< digit ok 1:1-1:2\n");
/// ```
#[derive(Clone, Debug, Default, PartialEq, Eq)]
pub struct Trace {
    /// The recorded events, oldest first.
    pub events: Vec<TraceEvent>,
    depth: usize,
}

impl Trace {
    /// An empty trace.
    pub fn new() -> Self {
        Trace::default()
    }
}

impl Debugger for Trace {
    fn on_entry(&mut self, info: &ParserInfo) {
        self.events.push(TraceEvent::Entry { depth: self.depth, name: info.name });
        self.depth += 1;
    }

    fn on_exit(&mut self, info: &ParserInfo, ok: bool, ctxt: Span) {
        self.depth = self.depth.saturating_sub(1);
        self.events.push(TraceEvent::Exit { depth: self.depth, name: info.name, ok, span: ctxt });
    }

    fn on_expected(&mut self, what: &Expected, at: Position) {
        self.events.push(TraceEvent::Expected { depth: self.depth, what: what.clone(), at });
    }
}

impl fmt::Display for Trace {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        for event in &self.events {
            match event {
                TraceEvent::Entry { depth, name } => writeln!(f, "{:indent$}> {name}", "", indent = 2 * depth)?,
                TraceEvent::Exit { depth, name, ok, span } => {
                    let outcome = if *ok { "ok" } else { "failed" };
                    writeln!(f, "{:indent$}< {name} {outcome} {span}", "", indent = 2 * depth)?
                }
                TraceEvent::Expected { depth, what, at } => {
                    writeln!(f, "{:indent$}? {what} at {at}", "", indent = 2 * depth)?
                }
            }
        }
        Ok(())
    }
}

#[cfg(test)]
mod tests {
    use super::*;
    use crate::input::Position;

    #[test]
    fn trace_nests_and_prints_by_depth() {
        let info = |name| ParserInfo { name, raw: false };
        let span = |a, b| Span {
            start: Position { offset: a, line: 1, column: a + 1 },
            end: Position { offset: b, line: 1, column: b + 1 },
        };
        let mut trace = Trace::new();
        trace.on_entry(&info("pair"));
        trace.on_entry(&info("number"));
        trace.on_exit(&info("number"), true, span(0, 2));
        trace.on_expected(&Expected::Char(','), span(2, 2).start);
        trace.on_exit(&info("pair"), false, span(0, 3));
        trace.on_entry(&info("pair"));
        assert_eq!(
            trace.to_string(),
            "> pair\n  > number\n  < number ok 1:1-1:3\n  ? `,` at 1:3\n< pair failed 1:1-1:4\n> pair\n"
        );
    }
}
