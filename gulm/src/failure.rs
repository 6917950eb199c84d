//! What an input remembers about its failures: the furthest place where a
//! parser failed, what was expected there, and whether that failure went
//! deep enough that later errors should report it instead of their own.
//!
//! None of it looks at the text, so that inputs of any kind can share it;
//! the input describes what it found at a position when an error is made.

use std::borrow::Cow;

use crate::error::Error;
use crate::expected::{Expected, Found};
use crate::location::Position;

/// The offset `attempt_from` holds while no attempt is muted.
pub(crate) const NOT_MUTED: usize = usize::MAX;

/// The furthest failure of one input.
#[derive(Debug)]
pub(crate) struct Furthest {
    /// The furthest position at which a parser failed, or the start when
    /// none has.
    pub(crate) at: Position,
    /// What would have been accepted at `at`, in the order the parsers
    /// looked for it.
    pub(crate) expected: Entries,
    /// The first failure at `at` that came with a message of its own
    /// (an overflow, `parse_error!`): it says more than the expectations
    /// gathered there, so it is reported in their place.
    pub(crate) message: Option<Cow<'static, str>>,
    /// Whether the failure at `at` happened inside a muted attempt after it
    /// had consumed input (or after `cut`). Such a failure is what later
    /// errors at or before `at` report, rather than a shallower
    /// expectation of their own.
    pub(crate) deep: bool,
    /// The failure that `cut` made final: reported in place of the one
    /// above, whatever fails later. Kept apart so that recording a failure
    /// needs no look at it.
    pub(crate) committed: Option<Box<Committed>>,
    /// Where the outermost attempt that runs muted began, or [`NOT_MUTED`].
    /// Kept up to date by the input's `mark` (a parser function entered
    /// with messages on ends every attempt) and by the combinators that
    /// mute their attempts.
    pub(crate) attempt_from: usize,
    /// How many failures were noted at or beyond `at`, those already in
    /// `expected` included: a label tells by it whether its parser looked
    /// at its start, which the set alone does not show when the parser
    /// looked for something already expected there.
    pub(crate) looks: usize,
    /// How many failures `cut` has let through on this input: an attempt
    /// that sees it grow failed through `cut`, whatever its error became.
    pub(crate) cuts: usize,
}

impl Default for Furthest {
    fn default() -> Self {
        Furthest {
            at: Position::START,
            expected: Entries::default(),
            message: None,
            deep: false,
            committed: None,
            attempt_from: NOT_MUTED,
            looks: 0,
            cuts: 0,
        }
    }
}

impl Furthest {
    /// Makes `at` the place of the failure being recorded, if it is at or
    /// beyond the furthest one; false when the failure is to be left out.
    /// `pos` is where the input stands and `emit` whether messages are on.
    #[inline]
    pub(crate) fn reach(&mut self, at: Position, pos: usize, emit: bool) -> bool {
        if at.offset < self.at.offset {
            return false;
        }
        if at.offset > self.at.offset {
            self.at = at;
            self.expected.clear();
            self.message = None;
            self.deep = false;
        }
        if !emit && pos > self.attempt_from {
            self.deep = true;
        }
        true
    }

    /// [`reach`](Furthest::reach) for a failure at `at`, beyond the
    /// furthest one, that expected `what`: the record starts afresh there
    /// with that one entry.
    #[inline(always)]
    pub(crate) fn restart(&mut self, at: Position, what: Expected, emit: bool) {
        self.at = at;
        self.expected.clear();
        if self.message.is_some() {
            self.message = None;
        }
        self.deep = !emit && at.offset > self.attempt_from;
        self.looks = self.looks.wrapping_add(1);
        self.expected.push(what);
    }

    /// The failure that errors report: the committed one if there is one.
    #[inline]
    pub(crate) fn reported(&self) -> (Position, &[Expected], Option<&Cow<'static, str>>, bool) {
        match &self.committed {
            Some(c) => (c.at, &c.expected, c.message.as_ref(), true),
            None => (self.at, &self.expected[..], self.message.as_ref(), self.deep),
        }
    }

    /// Where the reported failure stands.
    #[inline]
    pub(crate) fn reported_at(&self) -> Position {
        self.reported().0
    }

    /// Whether there is no failure to report.
    pub(crate) fn is_empty(&self) -> bool {
        let (_, expected, message, _) = self.reported();
        expected.is_empty() && message.is_none()
    }

    /// The error that reports the failure under `parser`; `found` is what
    /// stands at [`reported_at`](Furthest::reported_at), and `shown` how
    /// the message names it.
    pub(crate) fn error(&self, parser: &'static str, found: Found, shown: &str) -> Error {
        let (at, expected, message, _) = self.reported();
        let message = match message {
            Some(message) => message.clone(),
            None => Cow::Owned(format!("expected {}, found {shown}", list(expected))),
        };
        Error::new(at, parser, message).with_expected(expected.to_vec(), found)
    }

    /// Whether an expectation failure at `at` should report the failure
    /// rather than its own expectation: it stands there, or it is a deep
    /// (or committed) failure further on.
    pub(crate) fn covers(&self, at: Position) -> bool {
        let (there, _, _, deep) = self.reported();
        !self.is_empty() && (there.offset == at.offset || (there.offset > at.offset && deep))
    }

    /// Records the error `error`, which `cut` let through, as the final
    /// failure, unless one is final already.
    pub(crate) fn commit(&mut self, error: &Error) {
        self.cuts = self.cuts.wrapping_add(1);
        if self.committed.is_none() {
            let expected = error.expected().to_vec();
            let message = if expected.is_empty() { Some(error.message.clone()) } else { None };
            self.committed = Some(Box::new(Committed { at: error.position, expected, message }));
        }
    }
}

/// The failures recorded before a `cut`, set aside while its parser runs.
#[derive(Debug)]
pub(crate) struct Aside {
    at: Position,
    expected: Entries,
    message: Option<Cow<'static, str>>,
    deep: bool,
}

impl Furthest {
    /// Sets the failures recorded so far aside and starts afresh at `at`:
    /// what fails after a `cut` is reported as it is, not as a failure
    /// from before it.
    pub(crate) fn set_aside(&mut self, at: Position) -> Aside {
        Aside {
            at: std::mem::replace(&mut self.at, at),
            expected: std::mem::take(&mut self.expected),
            message: self.message.take(),
            deep: std::mem::replace(&mut self.deep, false),
        }
    }

    /// Takes back what [`set_aside`](Furthest::set_aside) put aside, once
    /// the parser after the `cut` has succeeded: the further of the two
    /// records stays, or both where they stand at one place.
    pub(crate) fn take_back(&mut self, aside: Aside) {
        if aside.at.offset > self.at.offset || (aside.at.offset == self.at.offset && self.is_live_empty()) {
            self.at = aside.at;
            self.expected = aside.expected;
            self.message = aside.message;
            self.deep = aside.deep;
        } else if aside.at.offset == self.at.offset {
            // Those from before come first, in the order they were looked for.
            let mut merged = aside.expected;
            for what in std::mem::take(&mut self.expected).into_vec() {
                if !merged.contains(&what) {
                    merged.push(what);
                }
            }
            self.expected = merged;
            if aside.message.is_some() {
                self.message = aside.message;
            }
            self.deep |= aside.deep;
        }
    }

    /// Puts back what [`set_aside`](Furthest::set_aside) put aside and
    /// forgets what was recorded since: lookahead that succeeded tells
    /// nothing about what the input should have held.
    pub(crate) fn restore(&mut self, aside: Aside) {
        self.at = aside.at;
        self.expected = aside.expected;
        self.message = aside.message;
        self.deep = aside.deep;
    }

    fn is_live_empty(&self) -> bool {
        self.expected.is_empty() && self.message.is_none()
    }
}

/// The errors that [`recover`](crate::recover) recorded in one input, in
/// input order, and the error that stopped parsing when there were too
/// many.
#[derive(Debug, Default)]
pub(crate) struct Recorded {
    pub(crate) errors: Vec<Error>,
    pub(crate) stop: Option<Box<Error>>,
}

/// A failure that `cut` made final.
#[derive(Debug)]
pub(crate) struct Committed {
    at: Position,
    expected: Vec<Expected>,
    message: Option<Cow<'static, str>>,
}

/// The entries of an expected set, with a note of whether any of them
/// holds text or bytes of its own: a set of characters and borrowed names
/// (nearly every set) is emptied without a look at each entry, which
/// matters where the furthest failure moves on at every list's end.
#[derive(Debug, Default)]
pub(crate) struct Entries {
    entries: Vec<Expected>,
    /// Whether an entry may own memory; false only when none does.
    owned: bool,
}

impl Entries {
    /// Adds `what` at the end.
    #[inline]
    pub(crate) fn push(&mut self, what: Expected) {
        self.owned |= owns(&what);
        self.entries.push(what);
    }

    /// Removes every entry.
    #[inline(always)]
    pub(crate) fn clear(&mut self) {
        if self.owned {
            self.entries.clear();
            self.owned = false;
        } else {
            // SAFETY: a shorter length is always in bounds and leaves no
            // entry uninitialised; the entries let go of are not dropped,
            // which frees nothing, as none of them owns memory.
            unsafe { self.entries.set_len(0) };
        }
    }

    /// Keeps the first `len` entries.
    pub(crate) fn truncate(&mut self, len: usize) {
        self.entries.truncate(len);
    }

    /// The entries as a vector.
    pub(crate) fn into_vec(self) -> Vec<Expected> {
        self.entries
    }
}

impl std::ops::Deref for Entries {
    type Target = [Expected];
    #[inline]
    fn deref(&self) -> &[Expected] {
        &self.entries
    }
}

/// Whether dropping `what` frees memory.
#[inline(always)]
fn owns(what: &Expected) -> bool {
    match what {
        Expected::Char(_) | Expected::Byte(_) => false,
        Expected::Literal(text) | Expected::Label(text) => matches!(text, Cow::Owned(_)),
        Expected::Bytes(bytes) => matches!(bytes, Cow::Owned(_)),
    }
}

/// "a", "a or b", "a, b or c".
pub(crate) fn list(items: &[Expected]) -> String {
    let mut out = String::new();
    for (i, item) in items.iter().enumerate() {
        if i > 0 {
            out.push_str(if i + 1 == items.len() { " or " } else { ", " });
        }
        out.push_str(&item.to_string());
    }
    out
}
