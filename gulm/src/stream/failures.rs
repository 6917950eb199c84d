//! The input's side of the furthest-failure record: noting what was
//! expected, making the errors that report it, and the muted attempts.

use std::borrow::Cow;

use super::Gulm;
use crate::error::{Error, Result};
use crate::expected::{Expected, Found};
use crate::failure::{Aside, Furthest, NOT_MUTED};
use crate::location::Position;
use crate::source::Kind;

impl<I> Gulm<I> {
    /// The record of failures, for [`recover`](crate::recover).
    pub(crate) fn failures_mut(&mut self) -> &mut Furthest {
        &mut self.failures
    }

    /// Moves to `position`, which was taken from this input; a spent
    /// input stays at its end.
    pub(crate) fn set_position(&mut self, position: Position) {
        if !self.depth.is_spent() {
            self.pos = super::Cursor::at(position);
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
    #[inline(always)]
    pub fn note_expected(&mut self, what: Expected) {
        // The entry is moved into the set, not copied. Most failures stand
        // further on than any before them: the set starts afresh with it.
        let at = self.position();
        if at.offset > self.failures.at.offset && self.options.debugger.is_none() {
            self.failures.restart(at, what, self.emit_error);
            return;
        }
        self.note_expected_here(what);
    }

    /// [`note_expected`](Gulm::note_expected) for a failure at or before
    /// the furthest one, or with a debugger: out of line, the common case
    /// being inlined where parsers fail.
    #[inline(never)]
    fn note_expected_here(&mut self, what: Expected) {
        let at = self.position();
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
        let at = self.position();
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
        let here = std::mem::replace(&mut self.pos, super::Cursor::at(at));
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
        let at = self.position();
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
        self.failures.set_aside(self.position())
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

impl Error {
    /// An error at the input's current position, whose message `make`
    /// builds only when the input's `emit_error` is true. It is not
    /// recorded in the input; [`Gulm::fail`] makes an error with a message
    /// of its own that `parse_expected!` and later errors can report.
    #[inline]
    pub fn at<I>(input: &Gulm<I>, parser: &'static str, make: impl FnOnce() -> String) -> Self {
        let message = if input.emit_error { Cow::Owned(make()) } else { Cow::Borrowed("") };
        Error::new(input.position(), parser, message)
    }

    /// An error at `position`, which a parser saved earlier, whose
    /// message `make` builds only when the input's `emit_error` is true.
    pub fn at_position<I>(
        input: &Gulm<I>,
        position: Position,
        parser: &'static str,
        make: impl FnOnce() -> String,
    ) -> Self {
        let message = if input.emit_error { Cow::Owned(make()) } else { Cow::Borrowed("") };
        Error::new(position, parser, message)
    }

    /// An error that says what was expected: at the furthest position where
    /// a parser failed, "expected A, B or C, found X" with everything that
    /// was looked for there (see [`Gulm::note_expected`]), or the message of
    /// a parser that failed there with one of its own. When nothing failed
    /// at or beyond the current position, "unexpected X" at the current
    /// position.
    ///
    /// This is the error for a `switch!` that no arm matched: its attempts
    /// keep their failures in the input even though their errors are
    /// dropped. Inside parser functions, [`parse_expected!`](crate::parse_expected!)
    /// returns it.
    ///
    /// ```
    /// use gulm::{char_, digit, label, parse_expected, parser, switch, Gulm, Result};
    ///
    /// #[parser]
    /// fn atom(input: &mut Gulm<&str>) -> Result<char> {
    ///     switch! {
    ///         d @ digit() => Ok(d),
    ///         char_('(') => Ok('('),
    ///         char_('-') => Ok('-'),
    ///         _ => parse_expected!(),
    ///     }
    /// }
    ///
    /// let error = atom(&mut Gulm::new("x")).unwrap_err();
    /// assert_eq!(error.to_string(), "1:1: atom: expected digit, `(` or `-`, found `x`");
    /// ```
    pub fn furthest<I>(input: &Gulm<I>, parser: &'static str) -> Self {
        input.furthest_error(input.position(), parser)
    }
}

/// Fails under the name `parser` with "expected WHAT, found …", after
/// recording WHAT among what the input expected where it stands; the
/// message lists everything expected there.
#[inline]
pub(crate) fn fail<I, T>(input: &mut Gulm<I>, parser: &'static str, what: Expected) -> Result<T> {
    if input.emit_error {
        return Err(fail_told(input, parser, what));
    }
    input.note_expected(what);
    if input.depth.is_spent() {
        return Err(input.expected_error(parser, None));
    }
    // Made where it is returned: the miss of an attempt, which is dropped.
    Err(Error::new(input.position(), parser, Cow::Borrowed("")))
}

/// [`fail`] while messages are on: out of line, so that the muted misses
/// of attempts stay small where they are inlined.
#[cold]
#[inline(never)]
fn fail_told<I>(input: &mut Gulm<I>, parser: &'static str, what: Expected) -> Error {
    input.note_expected(what.clone());
    input.expected_error(parser, Some(&what))
}

/// [`fail`] for an entry that is only made, with a copy of what it holds,
/// when it is needed: when the input's expected set does not hold it yet
/// (`is` recognises it), and for the message while messages are on.
pub(crate) fn fail_with<I, T>(
    input: &mut Gulm<I>,
    parser: &'static str,
    is: impl Fn(&Expected) -> bool,
    make: impl Fn() -> Expected,
) -> Result<T> {
    input.note_expected_with(is, &make);
    if input.emit_error || input.depth.is_spent() {
        let own = if input.emit_error { Some(make()) } else { None };
        return Err(input.expected_error(parser, own.as_ref()));
    }
    Err(Error::new(input.position(), parser, Cow::Borrowed("")))
}

/// [`fail_with`] for a label.
pub(crate) fn fail_label<I, T>(input: &mut Gulm<I>, parser: &'static str, label: &str) -> Result<T> {
    fail_with(
        input,
        parser,
        |e| matches!(e, Expected::Label(l) if l == label),
        || Expected::Label(Cow::Owned(label.to_string())),
    )
}

#[cfg(test)]
mod tests {
    use super::*;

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
