//! Reading past mistakes: one run that reports every error and still
//! returns what was good.
//!
//! [`recover`] runs a parser; when it fails, the error is recorded in the
//! input, a `skip` parser moves the input on to a place where parsing can
//! go on, and `recover` gives `None` in place of the value. At the end the
//! input holds every recorded error in input order ([`Gulm::errors`],
//! [`Gulm::take_errors`]), and [`Error::report_all`] shows them all with
//! their lines and carets.
//!
//! ```
//! use gulm::{digit, line_ending, many, parser, recover, skip_line, Error, Gulm, Result};
//!
//! /// A line of one digit.
//! #[parser]
//! fn line(input: &mut Gulm<&str>) -> Result<char> {
//!     let d = digit()?;
//!     line_ending()?;
//!     Ok(d)
//! }
//!
//! #[parser]
//! fn lines(input: &mut Gulm<&str>) -> Result<Vec<Option<char>>> {
//!     Ok(many(|i| recover(i, line, skip_line))?)
//! }
//!
//! let text = "1\nx\n3\n44\n";
//! let mut input = Gulm::new(text);
//! assert_eq!(lines(&mut input), Ok(vec![Some('1'), None, Some('3'), None]));
//! assert_eq!(
//!     Error::report_all(input.errors(), text),
//!     "2:1: digit: expected digit, found `x`\n  |\n2 | x\n  | ^\n\n\
//!      4:2: line_ending: expected line ending, found `4`\n  |\n4 | 44\n  |  ^"
//! );
//! ```
//!
//! # Where `skip` starts, and when recovery gives up
//!
//! `skip` runs from where the failed parser *started*, not from where it
//! failed: the skips here then all read the same way, "the line of this
//! entry", "this item up to the next `,`", "this group". The helpers are
//! [`skip_line`] (to just past the end of the line), [`skip_until`] and
//! [`skip_until_byte`] (up to one of a set of characters or bytes, which
//! they leave unread) and [`skip_group`] (past a balanced `(…)`, `[…]` or
//! `{…}`, nested groups counted). Any parser serves as `skip`.
//!
//! When `skip` fails too, nothing is recorded: `recover` fails with the
//! original error, with the input where that error left it. Every helper
//! fails at the end of the input, where there is nothing left to skip, so
//! that `many(|i| recover(i, item, skip_line))` ends there cleanly: the
//! item failed without consuming anything, which is how `many` stops.
//!
//! The error is recorded as the parser would have reported it on its own
//! (its frames with `stacked_context`, its expected set, its message),
//! also where messages are muted around `recover`, as in the tries of
//! `many`: `recover` turns messages on while its parser runs. Its frames
//! are those of the rules inside `recover`: the rules around it do not
//! fail, so they add none, and the headline names the innermost rule
//! inside. Call `recover` on a rule of the grammar (`recover(entry,
//! skip_line)` rather than on the parsers inside `entry`) for reports that
//! name the rule. A committed
//! failure (after [`cut`](crate::cut)) is recorded and recovered like any
//! other; what it committed ends with the recovery, so later errors report
//! their own failures.
//!
//! After [`Options::max_errors`](crate::Options::max_errors) recorded errors (100 by default), the next
//! one is not recorded: `recover` fails with a committed error "parsing
//! stopped: more than N errors" at its place, and every later `recover`
//! fails with the same error at once, so that nothing further is read.
//!
//! # With `switch!`, `cut`, `many` and `sep_by`
//!
//! - Inside a `switch!` arm, `recover(p, skip)?` in the arm's expression
//!   turns a failure of `p` into `None` before the switch sees it: the arm
//!   goes on, and the switch has nothing to end or report. As an arm's
//!   call, `v @ recover(p, skip)` is taken whenever `p` or `skip` succeeds,
//!   so the arms after it are not tried; put it last, or where the arm is
//!   already decided.
//! - `cut` inside `p` makes the failure final for the combinators inside
//!   `p`; `recover` still records it and goes on. A `cut` around `recover`
//!   changes nothing while `recover` succeeds.
//! - `many(|i| recover(i, p, skip))` collects `Some` for the good items and
//!   `None` for the broken ones, and ends where `p` fails at the end of the
//!   input. A `skip` that succeeds without moving ends `many` after that
//!   item, as any item that matches the empty text does.
//! - `sep_by(|i| recover(i, item, |i| skip_until(i, ",]")), comma)` reads
//!   past a broken item to its separator, and the list goes on.
//!
//! Errors recorded inside an alternative stay recorded when that
//! alternative later fails and another one is taken: put `recover` where
//! the parse has chosen, around a whole entry or line, not inside one arm
//! of many.
//!
//! # What it costs
//!
//! When nothing fails, `recover` reads one field of the input, saves and
//! puts back two others around its parser, and hands its value on in
//! `Some`; what happens on a failure is out of line. It is a plain
//! function rather than a parser function, so a debugger does not see it
//! (it sees the parsers it runs). The JSON benchmark (`bench/json/count.sh`,
//! 5 MB of text) does not call it, and its parse alone executes the same
//! instructions with the recorded errors in the input as without (380.3 M);
//! with `recover` around each of its 351,000 array elements and object
//! members, 390.1 M: some 28 instructions a call. The list of recorded
//! errors is empty and allocates nothing until an error comes.

use crate::error::{Error, Result};
use crate::failure::NOT_MUTED;
use crate::location::Position;
use crate::parser;
use crate::source::{Binary, Kind};
use crate::stream::Gulm;

/// `Some` value of `p`; when `p` fails, `None`, after recording its error
/// in the input and running `skip` from where `p` started to move the
/// input on (see the [module](crate::recovery) for the whole rule).
///
/// When `skip` fails too, nothing is recorded and the error of `p` is
/// returned. Past [`Options::max_errors`](crate::Options::max_errors)
/// recorded errors it fails with an error that says parsing stopped.
///
/// ```
/// use gulm::{char_, integer, parser, recover, sep_by, skip_until, Gulm, Result};
///
/// #[parser]
/// fn list(input: &mut Gulm<&str>) -> Result<Vec<Option<u8>>> {
///     char_('[')?;
///     let items = sep_by(|i| recover(i, integer, |i| skip_until(i, ",]")), |i| char_(i, ','))?;
///     char_(']')?;
///     Ok(items)
/// }
///
/// let mut input = Gulm::new("[1,x2,300,4]");
/// assert_eq!(list(&mut input), Ok(vec![Some(1), None, None, Some(4)]));
/// let errors: Vec<String> = input.errors().iter().map(ToString::to_string).collect();
/// assert_eq!(errors, ["1:4: integer: expected integer, found `x`", "1:7: integer: integer `300` does not fit in u8"]);
/// ```
#[inline]
pub fn recover<I, T, S>(
    input: &mut Gulm<I>,
    p: impl FnOnce(&mut Gulm<I>) -> Result<T>,
    skip: impl FnOnce(&mut Gulm<I>) -> Result<S>,
) -> Result<Option<T>> {
    if input.recorded.stop.is_some() {
        return Err(stopped(input));
    }
    let saved = Saved {
        start: input.position(),
        emit: std::mem::replace(&mut input.emit_error, true),
        attempt_from: std::mem::replace(&mut input.failures_mut().attempt_from, NOT_MUTED),
        committed: input.failures_mut().committed.is_some(),
    };
    match p(input) {
        Ok(value) => {
            input.emit_error = saved.emit;
            input.failures_mut().attempt_from = saved.attempt_from;
            Ok(Some(value))
        }
        Err(error) => failed(input, error, saved, skip).map(|()| None),
    }
}

/// What [`recover`] saved before running its parser.
struct Saved {
    start: Position,
    emit: bool,
    attempt_from: usize,
    /// Whether a committed failure stood before the parser ran.
    committed: bool,
}

/// The error that stopped parsing, again.
#[cold]
fn stopped<I>(input: &Gulm<I>) -> Error {
    input.recorded.stop.as_deref().cloned().unwrap_or_else(|| Error::new(input.position(), "recover", ""))
}

/// The rest of [`recover`] once its parser failed with `error`: out of
/// line, so that the call that succeeds stays small.
#[cold]
#[inline(never)]
fn failed<I, S>(
    input: &mut Gulm<I>,
    error: Error,
    saved: Saved,
    skip: impl FnOnce(&mut Gulm<I>) -> Result<S>,
) -> Result<()> {
    if input.recorded.stop.is_some() {
        // Too many errors inside: parsing stops, through every `recover`.
        input.emit_error = saved.emit;
        input.failures_mut().attempt_from = saved.attempt_from;
        return Err(error);
    }
    // Messages are on, so the error has its message unless the parser
    // passed on the placeholder of a muted attempt of its own.
    let error = if error.message.is_empty() && !error.is_cut() { input.complete(error) } else { error };
    input.emit_error = saved.emit;
    let end = input.position();
    let aside = input.set_failures_aside();
    let committed = input.failures_mut().committed.take();
    input.set_position(saved.start);
    let attempt = input.begin_attempt();
    let skipped = skip(input).is_ok();
    input.end_attempt(attempt);
    input.failures_mut().attempt_from = saved.attempt_from;
    if !skipped {
        // As if `recover` had not been there: the input where `p` left it,
        // with what `p` recorded about its failure.
        input.set_position(end);
        input.restore_failures(aside);
        input.failures_mut().committed = committed;
        return Err(error);
    }
    if input.recorded.errors.len() >= input.options.max_errors {
        input.set_position(end);
        input.restore_failures(aside);
        let found = input.found_at(error.position.offset);
        let max = input.options.max_errors;
        let message = format!("parsing stopped: more than {max} error{}", if max == 1 { "" } else { "s" });
        let stop = input.commit(Error::new(error.position, "recover", message).with_expected(Vec::new(), found));
        input.recorded.stop = Some(Box::new(stop.clone()));
        return Err(stop);
    }
    // The failure is dealt with: what it recorded, and what it committed,
    // say nothing about what follows.
    drop(aside);
    drop(input.set_failures_aside());
    if saved.committed {
        input.failures_mut().committed = committed;
    }
    let errors = &mut input.recorded.errors;
    let at = errors.partition_point(|e| e.position.offset <= error.position.offset);
    errors.insert(at, error);
    Ok(())
}

impl<I> Gulm<I> {
    /// The errors that [`recover`] recorded, in input order.
    pub fn errors(&self) -> &[Error] {
        &self.recorded.errors
    }

    /// Takes the errors that [`recover`] recorded, in input order, and
    /// leaves the list empty: the limit of
    /// [`Options::max_errors`](crate::Options::max_errors) counts from
    /// there again, and a `recover` after a stop for too many errors runs
    /// its parser again.
    pub fn take_errors(&mut self) -> Vec<Error> {
        self.recorded.stop = None;
        std::mem::take(&mut self.recorded.errors)
    }
}

impl Error {
    /// All of `errors` as one report on `source`, the text that was parsed:
    /// each as [`report`](Error::report) shows it, with a blank line
    /// between two. Empty when there are none.
    ///
    /// ```
    /// use gulm::{Error, Position};
    ///
    /// let at = |offset, column| Position { offset, line: 1, column };
    /// let errors = [Error::new(at(0, 1), "a", "one"), Error::new(at(2, 3), "b", "two")];
    /// assert_eq!(Error::report_all(&errors, "x y"), "1:1: a: one\n  |\n1 | x y\n  | ^\n\n1:3: b: two\n  |\n1 | x y\n  |   ^");
    /// ```
    pub fn report_all(errors: &[Error], source: &str) -> String {
        let reports: Vec<String> = errors.iter().map(|e| e.report(source)).collect();
        reports.join("\n\n")
    }

    /// All of `errors` as one report on `source`, the bytes that were
    /// parsed: each as [`report_bytes`](Error::report_bytes) shows it, with
    /// a blank line between two.
    pub fn report_all_bytes(errors: &[Error], source: &[u8]) -> String {
        let reports: Vec<String> = errors.iter().map(|e| e.report_bytes(source)).collect();
        reports.join("\n\n")
    }
}

/// Skips to just past the end of the line: past the next line feed, or to
/// the end of the input when no line feed follows. Fails at the end of the
/// input, where there is nothing left to skip. Reads text and bytes alike.
///
/// ```
/// use gulm::{skip_line, Gulm};
///
/// let mut input = Gulm::new("a = ;\nb = 2");
/// assert!(skip_line(&mut input).is_ok());
/// assert_eq!((input.rest(), input.position().to_string()), ("b = 2", "2:1".to_string()));
/// assert!(skip_line(&mut input).is_ok());
/// assert!(skip_line(&mut input).is_err());
/// ```
#[parser(raw)]
pub fn skip_line<I>(input: &mut Gulm<I>) -> Result<()> {
    let from = input.position().offset;
    let rest = &input.view()[from..];
    if rest.is_empty() {
        return Err(nothing_left(input, "skip_line"));
    }
    let len = rest.iter().position(|&b| b == b'\n').map_or(rest.len(), |i| i + 1);
    move_by(input, len);
    Ok(())
}

/// Skips up to the first of `stops`, which it leaves unread, or to the end
/// of the text when none follows; succeeds without moving when one of
/// them is next. Fails at the end of the text, where there is nothing left
/// to skip.
///
/// ```
/// use gulm::{skip_until, Gulm};
///
/// let mut input = Gulm::new("2 é 3, 4");
/// assert!(skip_until(&mut input, ",;").is_ok());
/// assert_eq!((input.rest(), input.position().to_string()), (", 4", "1:6".to_string()));
/// assert!(skip_until(&mut input, ",").is_ok());
/// assert_eq!(input.rest(), ", 4");
/// ```
#[parser(raw)]
pub fn skip_until<I: AsRef<str>>(input: &mut Gulm<I>, stops: &str) -> Result<()> {
    let rest = input.rest();
    if rest.is_empty() {
        return Err(nothing_left(input, "skip_until"));
    }
    let len = rest.find(|c| stops.contains(c)).unwrap_or(rest.len());
    move_by(input, len);
    Ok(())
}

/// [`skip_until`] for byte input: skips up to the first of the bytes
/// `stops`, which it leaves unread, or to the end.
///
/// ```
/// use gulm::{skip_until_byte, Gulm};
///
/// let mut input = Gulm::new(&b"\x01\x02\x00\x03"[..]);
/// assert!(skip_until_byte(&mut input, &[0]).is_ok());
/// assert_eq!(input.rest_bytes(), b"\x00\x03");
/// ```
#[parser(raw)]
pub fn skip_until_byte<I: Binary>(input: &mut Gulm<I>, stops: &[u8]) -> Result<()> {
    let rest = input.rest_bytes();
    if rest.is_empty() {
        return Err(nothing_left(input, "skip_until_byte"));
    }
    let len = rest.iter().position(|b| stops.contains(b)).unwrap_or(rest.len());
    move_by(input, len);
    Ok(())
}

/// Skips past a balanced group: the `(`, `[` or `{` that comes next, what
/// it holds, and the delimiter that closes it, with the groups inside it
/// counted. Fails, without moving, when no group opens here, when the
/// input ends before the group closes, or when a delimiter closes a group
/// that it did not open (`(]`). Delimiters inside strings or comments are
/// counted like any other: it knows no grammar. Reads text and bytes alike.
///
/// ```
/// use gulm::{skip_group, Gulm};
///
/// let mut input = Gulm::new("(a, [b, {c}], (d)) e");
/// assert!(skip_group(&mut input).is_ok());
/// assert_eq!(input.rest(), " e");
/// let error = skip_group(&mut Gulm::new("(a, [b)]")).unwrap_err();
/// assert_eq!(error.to_string(), "1:7: skip_group: `)` closes the `[` at 1:5");
/// ```
#[parser(raw)]
pub fn skip_group<I>(input: &mut Gulm<I>) -> Result<()> {
    let from = input.position().offset;
    let rest = &input.view()[from..];
    let closer = |open: u8| match open {
        b'(' => Some(b')'),
        b'[' => Some(b']'),
        b'{' => Some(b'}'),
        _ => None,
    };
    if rest.first().and_then(|&b| closer(b)).is_none() {
        let found = input.found_at(from);
        return Err(Error::at(input, "skip_group", || format!("expected `(`, `[` or `{{`, found {found}")));
    }
    // The offsets of the groups open so far, innermost last.
    let mut open: Vec<usize> = Vec::new();
    for (i, &b) in rest.iter().enumerate() {
        if closer(b).is_some() {
            open.push(i);
        } else if matches!(b, b')' | b']' | b'}') {
            // The group that opens at the first byte is closed last.
            let innermost = match open.pop() {
                Some(innermost) => innermost,
                None => break,
            };
            if closer(rest[innermost]) != Some(b) {
                let (opened, at) = (position_after(input, innermost), position_after(input, i));
                let message = format!("`{}` closes the `{}` at {opened}", char::from(b), char::from(rest[innermost]));
                return Err(Error::at_position(input, at, "skip_group", || message));
            }
            if open.is_empty() {
                move_by(input, i + 1);
                return Ok(());
            }
        }
    }
    let innermost = open.last().copied().unwrap_or(0);
    let opened = position_after(input, innermost);
    let what = char::from(rest[innermost]);
    let at = position_after(input, rest.len());
    Err(Error::at_position(input, at, "skip_group", || format!("the `{what}` at {opened} is not closed")))
}

/// The error of a skip at the end of the input.
fn nothing_left<I>(input: &Gulm<I>, parser: &'static str) -> Error {
    Error::at(input, parser, || "nothing left to skip at the end of input".to_string())
}

/// Moves the input forward over `len` bytes, which lie within it (and, in
/// text, end on a character boundary).
fn move_by<I>(input: &mut Gulm<I>, len: usize) {
    let to = position_after(input, len);
    input.set_position(to);
}

/// The position `len` bytes after the current one, with its line and
/// column in text.
fn position_after<I>(input: &Gulm<I>, len: usize) -> Position {
    let here = input.position();
    let offset = here.offset + len;
    if input.kind() == Kind::Bytes {
        return Position::byte(offset);
    }
    let between = &input.view()[here.offset..offset];
    let chars = |bytes: &[u8]| bytes.iter().filter(|&&b| b & 0xc0 != 0x80).count();
    match between.iter().rposition(|&b| b == b'\n') {
        None => Position { offset, line: here.line, column: here.column + chars(between) },
        Some(last) => {
            let lines = between.iter().filter(|&&b| b == b'\n').count();
            Position { offset, line: here.line + lines, column: 1 + chars(&between[last + 1..]) }
        }
    }
}
