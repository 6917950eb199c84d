//! What `switch!` asks of the runtime around each arm's parser call: where
//! the attempt began, and whether its failure ends the switch.
//!
//! An arm whose parser fails where it started did not match, and the next
//! arm is tried. One that fails after consuming input, or through
//! [`cut`](crate::cut), ends the switch with that failure: the parser
//! function around the switch returns it. A failure after nothing but
//! whitespace, which says only what was expected, did not match either, as
//! in the combinators that try parsers. The switch never moves the input
//! back.
//!
//! The expansion of every arm's attempt is
//!
//! ```text
//! input . begin_arm ( ) . with ( CALL ) . end ( input , & mut ___failure )
//! ```
//!
//! [`Gulm::begin_arm`] marks where the arm starts and mutes messages; `end`
//! sets them back and gives the arm's value when it matched, else `None`;
//! when the failure ends the switch it is put in `___failure`, converted
//! with `into` to the parser's error type, which the switch returns. Every name here is reached by
//! method calls on values the expansion already holds, so the expansion
//! names no path of the runtime.
//!
//! In a string with escapes, an escape that reads its `\` and then fails
//! ends the string with its own error, rather than letting the next arm
//! read the letter as a plain character:
//!
//! ```
//! use gulm::{any, char_, parse_error, parse_expected, parse_position, parser, switch, Gulm, Result};
//!
//! #[parser]
//! fn escape(input: &mut Gulm<&str>) -> Result<char> {
//!     char_('\\')?;
//!     let at = parse_position!();
//!     match any()? {
//!         'n' => Ok('\n'),
//!         c @ ('\\' | '"') => Ok(c),
//!         c => parse_error!(at at, "unknown escape `\\{c}`"),
//!     }
//! }
//!
//! #[parser]
//! fn string(input: &mut Gulm<&str>) -> Result<String> {
//!     char_('"')?;
//!     let mut s = String::new();
//!     loop {
//!         switch! {
//!             char_('"') => break,
//!             c @ escape() => s.push(c),
//!             c @ any() => s.push(c),
//!             _ => parse_expected!(),
//!         }
//!     }
//!     Ok(s)
//! }
//!
//! assert_eq!(string(&mut Gulm::new(r#""a\"b\n""#)).unwrap(), "a\"b\n");
//! let error = string(&mut Gulm::new(r#""C:\qdir""#)).unwrap_err();
//! assert_eq!(error.to_string(), "1:5: escape: unknown escape `\\q`");
//! ```
//!
//! Declared with `#[parser(rewind)]`, a parser fails where it started, so
//! its arm falls through to the next one whatever it read.

use std::ops::{Deref, DerefMut};

use crate::error::Error;
use crate::location::Position;
use crate::stream::Gulm;

/// Where an arm's attempt began: taken by [`Gulm::begin_arm`] before the
/// arm's parser is called.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub struct Arm {
    start: Position,
    cuts: usize,
    emit: bool,
}

impl<I> Gulm<I> {
    /// Begins an arm's attempt: marks where it starts and switches
    /// [`emit_error`](Gulm::emit_error) off, so that failing parsers do not
    /// format messages that are dropped; `end` sets it back. Called by the
    /// expansion of `switch!`; see [`arm`](crate::arm).
    #[inline]
    pub fn begin_arm(&mut self) -> Arm {
        let emit = std::mem::replace(&mut self.emit_error, false);
        Arm { start: self.position(), cuts: self.cuts(), emit }
    }
}

impl Arm {
    /// The outcome of the arm's parser call, to be ended with `end`.
    #[inline]
    pub fn with<T, E>(self, result: Result<T, E>) -> Attempted<T, E> {
        Attempted(Outcome { arm: self, result: Some(result) })
    }

    /// Whether a failure of the arm, the input standing where it does now,
    /// ends the switch whatever the error says: a `cut` failed during the
    /// attempt, or the input moved.
    fn moved_or_cut<I>(&self, input: &Gulm<I>) -> bool {
        input.cuts() != self.cuts || input.position().offset != self.start.offset
    }

    /// What [`Attempted::end`] does with the arm's failure `error`: the
    /// failure, its message made if messages are on, goes in `failure`
    /// when it ends the switch, and is dropped otherwise.
    #[inline]
    fn failed<I, F>(&self, input: &mut Gulm<I>, error: Error, failure: &mut Option<F>)
    where
        Error: Into<F>,
    {
        if ends_switch(self, input, &error) {
            let error = if input.emit_error { input.complete(error) } else { error };
            *failure = Some(error.into());
        } else {
            error.discard();
        }
    }
}

/// The outcome of an arm's parser call whose error is the runtime's
/// [`Error`]. Its `end` gives a failure that ends the switch its message
/// when messages are on; the outcomes with other error types are ended by
/// the `end` of [`Outcome`], which this type dereferences to.
#[derive(Debug)]
pub struct Attempted<T, E>(Outcome<T, E>);

/// The outcome of an arm's parser call with any error type.
#[derive(Debug)]
pub struct Outcome<T, E> {
    arm: Arm,
    result: Option<Result<T, E>>,
}

impl<T, E> Deref for Attempted<T, E> {
    type Target = Outcome<T, E>;
    fn deref(&self) -> &Outcome<T, E> {
        &self.0
    }
}

impl<T, E> DerefMut for Attempted<T, E> {
    fn deref_mut(&mut self) -> &mut Outcome<T, E> {
        &mut self.0
    }
}

impl<T> Attempted<T, Error> {
    /// Sets messages back as they were before the arm, and gives the
    /// call's value when the arm matched; `None` when it did not, and also
    /// when its failure ends the switch: that failure, its message made if
    /// messages are on, is then put in `failure` for the switch to return.
    #[inline]
    pub fn end<I, F>(self, input: &mut Gulm<I>, failure: &mut Option<F>) -> Option<T>
    where
        Error: Into<F>,
    {
        let Outcome { arm, result } = self.0;
        input.emit_error = arm.emit;
        match result {
            Some(Ok(value)) => Some(value),
            Some(Err(error)) => {
                arm.failed(input, error, failure);
                None
            }
            None => None,
        }
    }
}

/// Whether the failure `error` of the arm `arm` ends the switch.
fn ends_switch<I>(arm: &Arm, input: &Gulm<I>, error: &Error) -> bool {
    if error.is_cut() || input.cuts() != arm.cuts {
        return true;
    }
    let here = input.position().offset;
    if here == arm.start.offset {
        return false;
    }
    // Only whitespace, and an error that only says what was expected: the
    // arm did not match, as in the combinators' attempts.
    !(here > arm.start.offset && error.message.is_empty() && input.only_blanks_since(arm.start))
}

impl<T, E> Outcome<T, E> {
    /// Sets messages back as they were before the arm, and gives the
    /// call's value when the arm matched; `None` when it did not, and also
    /// when it failed after the input moved or through `cut`: that failure
    /// is then put in `failure` for the switch to return.
    #[inline]
    pub fn end<I, F>(&mut self, input: &mut Gulm<I>, failure: &mut Option<F>) -> Option<T>
    where
        E: Into<F>,
    {
        input.emit_error = self.arm.emit;
        match self.result.take()? {
            Ok(value) => Some(value),
            Err(error) if self.arm.moved_or_cut(input) => {
                *failure = Some(error.into());
                None
            }
            Err(_) => None,
        }
    }
}
