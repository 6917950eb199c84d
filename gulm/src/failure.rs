//! What an input remembers about its failures: the furthest place where a
//! parser failed, what was expected there, and whether that failure went
//! deep enough that later errors should report it instead of their own.
//!
//! None of it looks at the text, so that inputs of any kind can share it;
//! the input describes what it found at a position when an error is made.

use std::borrow::Cow;

use crate::error::Error;
use crate::input::{Expected, Found, Position};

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
    pub(crate) expected: Vec<Expected>,
    /// The first failure at `at` that came with a message of its own
    /// (an overflow, `parse_error!`): it says more than the expectations
    /// gathered there, so it is reported in their place.
    pub(crate) message: Option<Cow<'static, str>>,
    /// Whether the failure at `at` happened inside a muted attempt after it
    /// had consumed input (or after `cut`). Such a failure is what later
    /// errors at or before `at` report, rather than a shallower
    /// expectation of their own.
    pub(crate) deep: bool,
    /// Set by `cut`: the failure at `at` is final, and later failures,
    /// further or not, leave it in place.
    pub(crate) committed: bool,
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
}

impl Default for Furthest {
    fn default() -> Self {
        Furthest {
            at: Position::START,
            expected: Vec::new(),
            message: None,
            deep: false,
            committed: false,
            attempt_from: NOT_MUTED,
            looks: 0,
        }
    }
}

impl Furthest {
    /// Makes `at` the place of the failure being recorded, if it is at or
    /// beyond the furthest one; false when the failure is to be left out.
    /// `pos` is where the input stands and `emit` whether messages are on.
    #[inline]
    pub(crate) fn reach(&mut self, at: Position, pos: usize, emit: bool) -> bool {
        if self.committed || at.offset < self.at.offset {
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

    /// Whether nothing has been recorded.
    pub(crate) fn is_empty(&self) -> bool {
        self.expected.is_empty() && self.message.is_none()
    }

    /// The error that reports this failure under `parser`; `found` is what
    /// stands at [`at`](Furthest::at).
    pub(crate) fn error(&self, parser: &'static str, found: Found) -> Error {
        let message = match &self.message {
            Some(message) => message.clone(),
            None => Cow::Owned(format!("expected {}, found {found}", list(&self.expected))),
        };
        Error::new(self.at, parser, message).with_expected(self.expected.clone(), found)
    }

    /// Whether an expectation failure at `at` should report this failure
    /// rather than its own expectation: it stands there, or it is a deep
    /// failure further on.
    pub(crate) fn covers(&self, at: Position) -> bool {
        !self.is_empty() && (self.at.offset == at.offset || (self.at.offset > at.offset && self.deep))
    }

    /// Records the error `error`, which `cut` let through, as the final
    /// failure.
    pub(crate) fn commit(&mut self, error: &Error) {
        self.at = error.position;
        self.expected = error.expected().to_vec();
        self.message = if self.expected.is_empty() { Some(error.message.clone()) } else { None };
        self.deep = true;
        self.committed = true;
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
