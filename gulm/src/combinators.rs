//! Combinators: parsers built from other parsers, and parsers of common
//! pieces of text (numbers, runs of characters, whitespace).
//!
//! They are parser functions like the primitives, so inside a `#[parser]`
//! function they are called under `?` without the input, and the parsers
//! they take are passed by name or as closures that take the input:
//!
//! ```
//! use gulm::{char_, digit, many1, parser, sep_by, ws, Gulm, Result};
//!
//! #[parser]
//! fn list(input: &mut Gulm<&str>) -> Result<Vec<Vec<char>>> {
//!     char_('[')?;
//!     let items = sep_by(|i| many1(i, digit), |i| { ws(i)?; char_(i, ',')?; ws(i) })?;
//!     char_(']')?;
//!     Ok(items)
//! }
//!
//! // After a separator an item must follow.
//! let error = list(&mut Gulm::new("[12 , 3,]")).unwrap_err();
//! assert_eq!(error.to_string(), "1:9: digit: expected digit, found `]`");
//! assert_eq!(list(&mut Gulm::new("[12 , 3]")).unwrap(), [vec!['1', '2'], vec!['3']]);
//! ```
//!
//! # Failing after consuming input
//!
//! A parser that fails where it started "did not match"; one that fails
//! after consuming input met something malformed. The combinators that
//! try a parser ([`many`], [`many1`], [`repeat`], [`sep_by`], [`sep_by1`],
//! [`optional`], [`alt`]) treat the first as the end of the repetition or a
//! reason to try the next alternative, and pass the second on as their own
//! failure, so that a half-read item is reported rather than silently left
//! behind. The primitives never consume when they fail; a parser function
//! declared `#[parser(rewind)]` does not either.
//!
//! One rule backs off: a parser that fails after consuming nothing but
//! whitespace did not match either, and the input goes back to where it
//! started. It holds for the items and the separators of every repeating
//! combinator and for `optional` and `alt`, so that a separator that skips
//! blanks before its `,` ends a list with trailing blanks cleanly, and
//! `many(|i| { ws(i)?; item(i) })` stops before them. An error of its own
//! (an overflow, `parse_error!`) after the blanks, and any error after
//! [`cut`], is passed on all the same.
//!
//! These combinators run their parser once per attempt, with "expected …"
//! messages muted like the attempts of `switch!`; when it fails after
//! consuming input, its error gets its message from what the input
//! recorded during that run (see below). Side effects of a parser happen
//! once per attempt.
//!
//! # The furthest failure
//!
//! The input remembers the furthest position at which any parser failed,
//! muted or not, with everything expected there; a parser that failed there
//! with a message of its own (an overflow, [`parse_error!`](crate::parse_error!))
//! outranks those expectations. A failure inside a muted attempt (an arm of
//! `switch!`, a try of a combinator) after that attempt consumed input is
//! *deep*. [`parse_expected!`](crate::parse_expected!) reports the furthest
//! failure when it stands at or beyond the current position; an "expected …"
//! error of a primitive reports it when it stands at the same position (so
//! the message lists all that was expected there) or is deep and further on;
//! a failure after [`cut`] is kept in place whatever comes later. So in
//!
//! ```
//! use gulm::{char_, integer, optional, parse_expected, parser, switch, ws, Gulm, Result};
//!
//! #[parser]
//! fn length(input: &mut Gulm<&str>) -> Result<u16> {
//!     ws()?;
//!     Ok(integer()?)
//! }
//!
//! #[parser]
//! fn field(input: &mut Gulm<&str>) -> Result<u16> {
//!     let n = switch! {
//!         n @ length() => n,
//!         char_('-') => 0,
//!         _ => parse_expected!(),
//!     };
//!     optional(|i| char_(i, '!'))?;
//!     char_(';')?;
//!     Ok(n)
//! }
//!
//! // The overflow happened in a muted arm: it is reported rather than the
//! // `-` that the next arm looked for at the same place.
//! let error = field(&mut Gulm::new("99999;")).unwrap_err();
//! assert_eq!(error.to_string(), "1:1: field: integer `99999` does not fit in u16");
//! // After its blank the arm had read input: its failure ends the switch.
//! let error = field(&mut Gulm::new(" 99999;")).unwrap_err();
//! assert_eq!(error.to_string(), "1:2: integer: integer `99999` does not fit in u16");
//! // `?` after an optional part lists both.
//! let error = field(&mut Gulm::new("7.")).unwrap_err();
//! assert_eq!(error.to_string(), "1:2: char_: expected `!` or `;`, found `.`");
//! ```
//!
//! # What was expected
//!
//! Every failing primitive records what it looked for at the furthest
//! position the input reached (see [`Gulm::note_expected`]). [`label`]
//! replaces the details of a parser that failed where it started by one
//! name, and [`alt`] fails with everything its alternatives expected:
//!
//! ```
//! use gulm::{alt, char_, integer, label, parser, Gulm, Result};
//!
//! #[parser]
//! fn number(input: &mut Gulm<&str>) -> Result<i64> {
//!     // Only calls under `?` receive the input.
//!     Ok(label("number", integer)?)
//! }
//!
//! #[parser]
//! fn atom(input: &mut Gulm<&str>) -> Result<i64> {
//!     Ok(alt((number, |i: &mut Gulm<&str>| char_(i, '(').map(|_| 0)))?)
//! }
//!
//! let error = atom(&mut Gulm::new("x")).unwrap_err();
//! assert_eq!(error.to_string(), "1:1: alt: expected number or `(`, found `x`");
//! ```

use std::ops::{Bound, RangeBounds};

use crate::error::{Error, Result};
use crate::location::Position;
use crate::parser;
use crate::stream::Gulm;
use crate::traced::run;

pub use crate::token::{
    float, integer, line_ending, none_of, one_of, recognize, rest, tag_no_case, take_till, take_while, take_while1, ws,
    Float, Integer,
};

/// How an attempt of [`attempt`] ended without an error.
pub(crate) enum Tried<T> {
    /// The parser matched.
    Matched(T),
    /// The parser did not match: it failed where it started, or after
    /// nothing but whitespace. The error is muted unless messages were off
    /// anyway; [`surface`] gives it its message.
    Missed(Error),
}

/// Runs `p` once as an attempt, with messages muted as `switch!` mutes its
/// arms: [`Tried::Matched`] with its value when it succeeds,
/// [`Tried::Missed`] when it did not match, its error when it failed after
/// consuming input or after [`cut`].
///
/// `p` did not match when it failed where it started, or after consuming
/// nothing but whitespace; the input then goes back to where `p` started.
/// The error of a failure after consuming input gets its message from
/// what the input recorded during this one run.
pub(crate) fn attempt<I, T>(input: &mut Gulm<I>, p: &mut impl FnMut(&mut Gulm<I>) -> Result<T>) -> Result<Tried<T>> {
    let start = input.position();
    let saved = input.begin_attempt();
    let result = p(input);
    input.end_attempt(saved);
    match result {
        Ok(value) => Ok(Tried::Matched(value)),
        Err(error) if error.is_cut() => Err(error),
        Err(error) if input.position().offset == start.offset => Ok(Tried::Missed(error)),
        Err(error) if error.message.is_empty() && input.only_blanks_since(start) => {
            input.set_position(start);
            input.forgive_beyond(start);
            Ok(Tried::Missed(error))
        }
        Err(error) => Err(surface(input, error)),
    }
}

/// [`attempt`] for a caller that does not look at the error of a miss:
/// `None` when `p` did not match. The error of the miss is dropped where
/// it is made rather than carried out.
#[inline]
pub(crate) fn attempt_or_none<I, T>(
    input: &mut Gulm<I>,
    p: &mut impl FnMut(&mut Gulm<I>) -> Result<T>,
) -> Result<Option<T>> {
    let start = input.position();
    let saved = input.begin_attempt();
    let result = p(input);
    input.end_attempt(saved);
    match result {
        Ok(value) => Ok(Some(value)),
        // The common miss, where the attempt began, is decided here.
        Err(error) if input.position().offset == start.offset && !error.is_cut() => {
            error.discard();
            Ok(None)
        }
        Err(error) => missed(input, error, start).map(|()| None),
    }
}

/// What [`attempt_or_none`] makes of a failure of an attempt that began at
/// `start` and either was cut or moved on: `Ok` when it was a miss (it read
/// only blanks), else the error to pass on; as in [`attempt`].
#[inline(never)]
fn missed<I>(input: &mut Gulm<I>, error: Error, start: Position) -> Result<()> {
    if error.is_cut() {
        return Err(error);
    }
    if error.message.is_empty() && input.only_blanks_since(start) {
        input.set_position(start);
        input.forgive_beyond(start);
        return Ok(());
    }
    Err(surface(input, error))
}

/// The error of a muted attempt as the caller should see it: with its
/// message when the caller's messages are on.
pub(crate) fn surface<I>(input: &Gulm<I>, error: Error) -> Error {
    if input.emit_error {
        input.complete(error)
    } else {
        error
    }
}

/// Up to `max` values of `p`, failing with `p`'s error when fewer than
/// `min` come; `parser` names the combinator in the error of an item that
/// matched nothing while more were required.
fn collect<I, T>(
    input: &mut Gulm<I>,
    parser: &'static str,
    min: usize,
    max: usize,
    p: &mut impl FnMut(&mut Gulm<I>) -> Result<T>,
) -> Result<Vec<T>> {
    let mut items = Vec::new();
    while items.len() < max {
        let start = input.position();
        match attempt(input, p)? {
            Tried::Matched(value) => {
                items.push(value);
                // A parser that matches the empty text would match it
                // forever: it is taken once.
                if input.position().offset == start.offset {
                    if items.len() >= min {
                        break;
                    }
                    return Err(matched_nothing(input, start, parser, min - items.len()));
                }
            }
            Tried::Missed(error) if items.len() < min => return Err(surface(input, error)),
            Tried::Missed(error) => {
                error.discard();
                break;
            }
        }
    }
    Ok(items)
}

/// Zero or more values of `p`, as many as match.
///
/// It stops at the first failure of `p` where `p` started, and fails when
/// `p` fails after consuming input. A `p` that succeeds without consuming
/// anything is taken once.
///
/// ```
/// use gulm::{digit, many, Gulm};
///
/// let mut input = Gulm::new("123x");
/// assert_eq!(many(&mut input, digit), Ok(vec!['1', '2', '3']));
/// assert_eq!(many(&mut input, digit), Ok(vec![]));
/// assert_eq!(input.rest(), "x");
/// ```
#[inline]
pub fn many<I, T>(input: &mut Gulm<I>, mut p: impl FnMut(&mut Gulm<I>) -> Result<T>) -> Result<Vec<T>> {
    run(input, "many", |input| collect(input, "many", 0, usize::MAX, &mut p))
}

/// One or more values of `p`; like [`many`], but fails with `p`'s error
/// when the first does not match.
///
/// ```
/// use gulm::{alpha, many1, Gulm};
///
/// assert_eq!(many1(&mut Gulm::new("ab1"), alpha), Ok(vec!['a', 'b']));
/// let error = many1(&mut Gulm::new("1"), alpha).unwrap_err();
/// assert_eq!(error.to_string(), "1:1: alpha: expected letter, found `1`");
/// ```
#[inline]
pub fn many1<I, T>(input: &mut Gulm<I>, mut p: impl FnMut(&mut Gulm<I>) -> Result<T>) -> Result<Vec<T>> {
    run(input, "many1", |input| collect(input, "many1", 1, usize::MAX, &mut p))
}

/// Between `count.start` and `count.end` values of `p` (`2..=4`, `3..`,
/// `..=8`, or `5..=5` for exactly five). Stops at the upper bound without
/// trying `p` again; fails with `p`'s error below the lower one.
///
/// A `p` that succeeds without consuming anything is taken once, as in
/// [`many`]: below the lower bound that is an error ("the item matched
/// nothing, and 3 more are required"), since it would match nothing each
/// time. A range that holds no count (`5..=3`, `..0`) is an error at the
/// call that consumes nothing: "empty range of counts: at least 5 and at
/// most 3". It is final, as after [`cut`], so that no combinator backs off
/// from it and hides the mistake.
///
/// ```
/// use gulm::{repeat, satisfy, Gulm};
///
/// let hex = |i: &mut Gulm<&str>| satisfy(i, |c| c.is_ascii_hexdigit(), "hex digit");
/// let mut input = Gulm::new("c0ffee");
/// assert_eq!(repeat(&mut input, 2..=4, hex).unwrap().len(), 4);
/// assert_eq!(input.rest(), "ee");
/// let error = repeat(&mut input, 3.., hex).unwrap_err();
/// assert_eq!(error.to_string(), "1:7: satisfy: expected hex digit, found end of input");
/// ```
#[parser(raw)]
pub fn repeat<I, T>(
    input: &mut Gulm<I>,
    count: impl RangeBounds<usize>,
    mut p: impl FnMut(&mut Gulm<I>) -> Result<T>,
) -> Result<Vec<T>> {
    let min = match count.start_bound() {
        Bound::Included(&n) => Some(n),
        Bound::Excluded(&n) => n.checked_add(1),
        Bound::Unbounded => Some(0),
    };
    let max = match count.end_bound() {
        Bound::Included(&n) => Some(n),
        Bound::Excluded(&n) => n.checked_sub(1),
        Bound::Unbounded => Some(usize::MAX),
    };
    match (min, max) {
        (Some(min), Some(max)) if min <= max => collect(input, "repeat", min, max, &mut p),
        _ => {
            let error = input.fail(input.position(), "repeat", format!("empty range of counts: {}", describe(&count)));
            Err(input.commit(error))
        }
    }
}

/// A range of counts in words: "at least 5 and at most 3".
fn describe(count: &impl RangeBounds<usize>) -> String {
    let low = match count.start_bound() {
        Bound::Included(n) => Some(format!("at least {n}")),
        Bound::Excluded(n) => Some(format!("more than {n}")),
        Bound::Unbounded => None,
    };
    let high = match count.end_bound() {
        Bound::Included(n) => Some(format!("at most {n}")),
        Bound::Excluded(n) => Some(format!("fewer than {n}")),
        Bound::Unbounded => None,
    };
    match (low, high) {
        (Some(low), Some(high)) => format!("{low} and {high}"),
        (low, high) => low.or(high).unwrap_or_default(),
    }
}

/// An empty vector with room for `n` items, where `n` may come from the
/// input: no more than the rest of the input could hold at a byte each,
/// and no more than a few KiB of items whatever their size; beyond that
/// the items grow the vector as they come.
pub(crate) fn room_for<I, T>(input: &Gulm<I>, n: usize) -> Vec<T> {
    let left = input.view().len().saturating_sub(input.position().offset);
    Vec::with_capacity(n.min(left).min(4096 / std::mem::size_of::<T>().max(1)))
}

/// The error of a repetition whose item, started at `at`, matched nothing
/// while `needed` more items were required: it would match nothing each
/// time, so the count could only be made up by running it on and on.
pub(crate) fn matched_nothing<I>(input: &mut Gulm<I>, at: Position, parser: &'static str, needed: usize) -> Error {
    let message = format!("the item matched nothing, and {needed} more are required: it would match nothing again");
    input.fail(at, parser, message)
}

/// Zero or more values of `item` with a `sep` between each two. After a
/// separator an item must follow: a trailing separator is an error. A
/// separator and an item that both match nothing would do so forever: the
/// list ends before them.
///
/// ```
/// use gulm::{char_, digit, sep_by, Gulm};
///
/// let comma = |i: &mut Gulm<&str>| char_(i, ',');
/// assert_eq!(sep_by(&mut Gulm::new("1,2,3;"), digit, comma), Ok(vec!['1', '2', '3']));
/// assert_eq!(sep_by(&mut Gulm::new(";"), digit, comma), Ok(vec![]));
/// let error = sep_by(&mut Gulm::new("1,;"), digit, comma).unwrap_err();
/// assert_eq!(error.to_string(), "1:3: digit: expected digit, found `;`");
/// ```
#[inline]
pub fn sep_by<I, T, S>(
    input: &mut Gulm<I>,
    mut item: impl FnMut(&mut Gulm<I>) -> Result<T>,
    mut sep: impl FnMut(&mut Gulm<I>) -> Result<S>,
) -> Result<Vec<T>> {
    run(input, "sep_by", |input| match attempt_or_none(input, &mut item)? {
        None => Ok(Vec::new()),
        Some(first) => separated(input, first, &mut item, &mut sep),
    })
}

/// One or more values of `item` with a `sep` between each two; like
/// [`sep_by`], but the first item is required.
///
/// ```
/// use gulm::{alpha, char_, sep_by1, Gulm};
///
/// let dot = |i: &mut Gulm<&str>| char_(i, '.');
/// assert_eq!(sep_by1(&mut Gulm::new("a.b"), alpha, dot), Ok(vec!['a', 'b']));
/// assert!(sep_by1(&mut Gulm::new(""), alpha, dot).is_err());
/// ```
#[inline]
pub fn sep_by1<I, T, S>(
    input: &mut Gulm<I>,
    mut item: impl FnMut(&mut Gulm<I>) -> Result<T>,
    mut sep: impl FnMut(&mut Gulm<I>) -> Result<S>,
) -> Result<Vec<T>> {
    run(input, "sep_by1", |input| {
        let first = item(input)?;
        separated(input, first, &mut item, &mut sep)
    })
}

/// The rest of a separated list whose first item has been read.
fn separated<I, T, S>(
    input: &mut Gulm<I>,
    first: T,
    item: &mut impl FnMut(&mut Gulm<I>) -> Result<T>,
    sep: &mut impl FnMut(&mut Gulm<I>) -> Result<S>,
) -> Result<Vec<T>> {
    // Room for a few items at once: lists of one item are rare.
    let mut items = Vec::with_capacity(4);
    items.push(first);
    loop {
        let round = input.position().offset;
        if attempt_or_none(input, sep)?.is_none() {
            break;
        }
        if input.position().offset != round {
            items.push(item(input)?);
            continue;
        }
        // A separator and an item that both match nothing would do so
        // forever: the list ends before them.
        let next = item(input)?;
        if input.position().offset == round {
            break;
        }
        items.push(next);
    }
    Ok(items)
}

/// `Some` value of `p`, or `None` when `p` fails where it started; fails
/// when `p` fails after consuming input.
///
/// ```
/// use gulm::{char_, optional, Gulm};
///
/// let mut input = Gulm::new("-5");
/// assert_eq!(optional(&mut input, |i| char_(i, '-')), Ok(Some('-')));
/// assert_eq!(optional(&mut input, |i| char_(i, '-')), Ok(None));
/// assert_eq!(input.rest(), "5");
/// ```
#[inline]
pub fn optional<I, T>(input: &mut Gulm<I>, mut p: impl FnMut(&mut Gulm<I>) -> Result<T>) -> Result<Option<T>> {
    run(input, "optional", |input| attempt_or_none(input, &mut p))
}

/// The value of the first of `parsers` that matches: a tuple of parsers of
/// any kind (functions, closures, combinators with their arguments bound),
/// or a slice of `&dyn Fn` parsers when their number is only known at run
/// time. An alternative that fails after consuming input ends the choice
/// with its error; when none matches, the error says what all of them
/// expected (see [`Error::furthest`]).
///
/// ```
/// use gulm::{alt, char_, integer, tag, Gulm, Result};
///
/// fn yes(i: &mut Gulm<&str>) -> Result<bool> { tag(i, "yes").map(|_| true) }
/// fn no(i: &mut Gulm<&str>) -> Result<bool> { tag(i, "no").map(|_| false) }
///
/// assert_eq!(alt(&mut Gulm::new("no"), (yes, no)), Ok(false));
/// let error = alt(&mut Gulm::new("maybe"), (yes, no)).unwrap_err();
/// assert_eq!(error.to_string(), "1:1: alt: expected `yes` or `no`, found `m`");
///
/// // Functions and closures mix; a closure names the type of its input.
/// let mut input = Gulm::new("(");
/// let atom = alt(&mut input, (integer::<_, i64>, |i: &mut Gulm<&str>| char_(i, '(').map(|_| 0)));
/// assert_eq!(atom, Ok(0));
///
/// // A slice when the parsers are only known at run time.
/// fn one_of_these<'a>(i: &mut Gulm<&'a str>, these: &[&dyn Fn(&mut Gulm<&'a str>) -> Result<bool>]) -> Result<bool> {
///     alt(i, these)
/// }
/// assert_eq!(one_of_these(&mut Gulm::new("yes"), &[&no, &yes]), Ok(true));
/// ```
#[parser(raw)]
pub fn alt<I, T>(input: &mut Gulm<I>, mut parsers: impl Alt<I, T>) -> Result<T> {
    match parsers.choose(input)? {
        Some(value) => Ok(value),
        None => Err(input.furthest_error(input.position(), "alt")),
    }
}

/// The alternatives that [`alt`] takes: tuples of up to ten parsers, and
/// slices of `&dyn Fn` parsers.
pub trait Alt<I, T> {
    /// Tries the alternatives in order: the value of the first that
    /// matches, `None` when none does, the error of one that failed after
    /// consuming input.
    fn choose(&mut self, input: &mut Gulm<I>) -> Result<Option<T>>;
}

impl<I, T> Alt<I, T> for &[&dyn Fn(&mut Gulm<I>) -> Result<T>] {
    fn choose(&mut self, input: &mut Gulm<I>) -> Result<Option<T>> {
        for p in self.iter() {
            if let Some(value) = attempt_or_none(input, &mut |i: &mut Gulm<I>| p(i))? {
                return Ok(Some(value));
            }
        }
        Ok(None)
    }
}

macro_rules! alt_tuples {
    ($($p:ident $n:tt),+) => {
        impl<I, T, $($p: FnMut(&mut Gulm<I>) -> Result<T>),+> Alt<I, T> for ($($p,)+) {
            fn choose(&mut self, input: &mut Gulm<I>) -> Result<Option<T>> {
                $(
                    if let Some(value) = attempt_or_none(input, &mut self.$n)? {
                        return Ok(Some(value));
                    }
                )+
                Ok(None)
            }
        }
    };
}

alt_tuples!(A 0);
alt_tuples!(A 0, B 1);
alt_tuples!(A 0, B 1, C 2);
alt_tuples!(A 0, B 1, C 2, D 3);
alt_tuples!(A 0, B 1, C 2, D 3, E 4);
alt_tuples!(A 0, B 1, C 2, D 3, E 4, F 5);
alt_tuples!(A 0, B 1, C 2, D 3, E 4, F 5, G 6);
alt_tuples!(A 0, B 1, C 2, D 3, E 4, F 5, G 6, H 7);
alt_tuples!(A 0, B 1, C 2, D 3, E 4, F 5, G 6, H 7, J 8);
alt_tuples!(A 0, B 1, C 2, D 3, E 4, F 5, G 6, H 7, J 8, K 9);

/// Names what `p` expects: when `p` fails where it started, the input
/// records `name` in place of what `p` looked for, and the error says
/// "expected NAME, found …" (with whatever else was expected at the same
/// place). The error keeps the parser that reported it and the rules it
/// passed through. A failure further in, or an error that `p` made itself
/// (with [`parse_error!`](crate::parse_error!), say) is left as `p` gave
/// it, being more precise.
///
/// ```
/// use gulm::{char_, digit, label, many1, take_while1, Gulm};
///
/// let mut input = Gulm::new("x");
/// let error = label(&mut input, "number", |i| many1(i, digit)).unwrap_err();
/// assert_eq!(error.to_string(), "1:1: digit: expected number, found `x`");
/// assert_eq!(input.expected()[0].to_string(), "number");
///
/// // A name made at run time serves as well, as it does for `take_while1`.
/// let what = format!("{} name", "section");
/// let mut input = Gulm::new("[1]");
/// let error = label(&mut input, &what, |i| take_while1(i, char::is_alphabetic, "letter")).unwrap_err();
/// assert_eq!(error.to_string(), "1:1: take_while1: expected section name, found `[`");
/// ```
#[parser(raw)]
pub fn label<I, T>(input: &mut Gulm<I>, name: &str, p: impl FnOnce(&mut Gulm<I>) -> Result<T>) -> Result<T> {
    let start = input.position();
    let keep = if input.furthest().offset == start.offset { input.expected().len() } else { 0 };
    let looks = input.looks();
    let error = match p(input) {
        Ok(value) => return Ok(value),
        Err(error) => error,
    };
    // `p` did not match if all it did was look for things at its start.
    // Otherwise its own error is the more precise: an expectation further
    // on, or a message of its own (which records no expectation).
    let looked_here = input.furthest().offset == start.offset && input.looks() != looks;
    let here = |offset: usize| offset == start.offset;
    if error.is_cut() || !(looked_here && here(error.position.offset) && here(input.position().offset)) {
        return Err(error);
    }
    input.relabel(start, keep, name);
    Err(input.expected_error(error.parser, None).with_stack_of(error).labelled())
}

/// Commits to the parse: the value of `p`, and when `p` fails, an error
/// that is final. The combinators that try parsers ([`alt`], [`optional`],
/// [`many`], [`sep_by`] and the others) pass it on rather than backing off,
/// also when `p` failed where it started, and the input keeps it as the
/// failure that [`parse_expected!`](crate::parse_expected!) and later
/// "expected …" errors report, wherever they stand.
///
/// Put it after what identifies a construct, so that a malformed one is
/// reported as such rather than as "expected one of the alternatives":
///
/// ```
/// use gulm::{alt, char_, cut, integer, tag, Gulm, Result};
///
/// fn list(i: &mut Gulm<&str>) -> Result<i64> {
///     tag(i, "[")?;
///     let n = cut(i, integer::<_, i64>)?;
///     cut(i, |i| char_(i, ']'))?;
///     Ok(n)
/// }
///
/// fn value(i: &mut Gulm<&str>) -> Result<i64> {
///     alt(i, (list, integer::<_, i64>, |i: &mut Gulm<&str>| tag(i, "[]").map(|_| 0)))
/// }
///
/// assert_eq!(value(&mut Gulm::new("[7]")), Ok(7));
/// // Without `cut`, `alt` would go on to `[]` and report all three.
/// let error = value(&mut Gulm::new("[x]")).unwrap_err();
/// assert_eq!(error.to_string(), "1:2: integer: expected integer, found `x`");
/// assert!(error.is_cut());
/// ```
#[parser(raw)]
pub fn cut<I, T>(input: &mut Gulm<I>, p: impl FnOnce(&mut Gulm<I>) -> Result<T>) -> Result<T> {
    let aside = input.set_failures_aside();
    match p(input) {
        Ok(value) => {
            input.take_failures_back(aside);
            Ok(value)
        }
        Err(error) => Err(input.commit(error)),
    }
}

/// The value of `p`, without consuming the input: the input goes back to
/// where it was, whether `p` succeeds or fails. When `p` succeeds, what it
/// looked for on the way and did not find is forgotten: it says nothing
/// about what the input should hold.
///
/// ```
/// use gulm::{alpha, peek, Gulm};
///
/// let mut input = Gulm::new("ab");
/// assert_eq!(peek(&mut input, alpha), Ok('a'));
/// assert_eq!(input.rest(), "ab");
/// ```
#[parser(raw)]
pub fn peek<I, T>(input: &mut Gulm<I>, p: impl FnOnce(&mut Gulm<I>) -> Result<T>) -> Result<T> {
    let start = input.position();
    let aside = input.set_failures_aside();
    let result = p(input);
    input.set_position(start);
    match result {
        Ok(_) => input.restore_failures(aside),
        Err(_) => input.take_failures_back(aside),
    }
    result
}

/// Succeeds, consuming nothing, where `p` fails; fails with "unexpected
/// …" where `p` would succeed. What `p` looked for is not recorded as
/// expected: it is what the input should not hold.
///
/// ```
/// use gulm::{not, tag, Gulm};
///
/// let mut input = Gulm::new("*/");
/// assert!(not(&mut input, |i| tag(i, "/*")).is_ok());
/// let error = not(&mut input, |i| tag(i, "*/")).unwrap_err();
/// assert_eq!(error.to_string(), "1:1: not: unexpected `*`");
/// assert_eq!(input.rest(), "*/");
/// ```
#[parser(raw)]
pub fn not<I, T>(input: &mut Gulm<I>, p: impl FnOnce(&mut Gulm<I>) -> Result<T>) -> Result<()> {
    let start = input.position();
    let aside = input.set_failures_aside();
    let matched = p(input).is_ok();
    input.set_position(start);
    input.restore_failures(aside);
    if let Some(error) = input.depth_failure() {
        return Err(error);
    }
    if matched {
        return Err(Error::at(input, "not", || format!("unexpected {}", input.found_at(start.offset))));
    }
    Ok(())
}

#[cfg(test)]
mod tests {
    use super::*;
    use crate::{char_, digit, parse_expected, switch, tag, Expected, Position};
    use crate::{Options, ParserInfo, Trace, TraceEvent};

    #[test]
    fn primitives_run_directly_only_while_nothing_watches() {
        let run = |i: &mut Gulm<&str>| -> Result<()> {
            take_while(i, |c| c == 'a')?;
            char_(i, ',')?;
            take_while1(i, |c| c.is_ascii_digit(), "digit")?;
            Ok(())
        };
        let traced = Options { debugger: Some(Box::new(Trace::new())), stacked_context: false, ..Options::default() };
        let mut input = Gulm::with_options("aa,1", traced);
        assert_eq!(run(&mut input), Ok(()));
        let entered: Vec<&str> = input
            .debugger::<Trace>()
            .unwrap()
            .events
            .iter()
            .filter_map(|e| match e {
                TraceEvent::Entry { name, .. } => Some(*name),
                _ => None,
            })
            .collect();
        assert_eq!(entered, ["take_while", "char_", "take_while1"]);

        for (text, failed) in [("aa;", "char_"), ("aa,x", "take_while1")] {
            let stacked = Options { debugger: None, stacked_context: true, ..Options::default() };
            let error = run(&mut Gulm::with_options(text, stacked)).unwrap_err();
            assert_eq!(error.stack.first().map(|f| f.info), Some(ParserInfo { name: failed, raw: true }), "{text}");
            let error = run(&mut Gulm::new(text)).unwrap_err();
            assert_eq!((error.parser, error.stack.len()), (failed, 0), "{text}");
        }
    }

    fn comma(i: &mut Gulm<&str>) -> Result<char> {
        char_(i, ',')
    }

    /// Two digits or nothing: consumes the first before it can fail.
    fn two_digits(i: &mut Gulm<&str>) -> Result<(char, char)> {
        let a = digit(i)?;
        Ok((a, digit(i)?))
    }

    type Run = fn(&mut Gulm<&str>) -> Result<String>;

    /// (label, parser, text, value or error, bytes consumed)
    type Case = (&'static str, Run, &'static str, core::result::Result<&'static str, &'static str>, usize);

    // Reversed ranges are among the cases.
    #[allow(clippy::reversed_empty_ranges)]
    const CASES: &[Case] = &[
        ("many stops where the item does not start", |i| many(i, two_digits).map(|v| format!("{v:?}")), "1234x", Ok("[('1', '2'), ('3', '4')]"), 4),
        ("many fails on a half item", |i| many(i, two_digits).map(|v| format!("{v:?}")), "123x", Err("1:4: digit: expected digit, found `x`"), 3),
        ("many backs off an item that failed after blanks only", |i| many(i, |i| { ws(i)?; digit(i) }).map(|v| format!("{v:?}")), "1 2  x", Ok("['1', '2']"), 3),
        ("many passes on an overflow after blanks", |i| many(i, |i| { ws(i)?; integer::<_, u8>(i) }).map(|v| format!("{v:?}")), "1 300", Err("1:3: integer: integer `300` does not fit in u8"), 2),
        ("sep_by backs off a separator that failed after blanks", |i| sep_by(i, digit, |i| { ws(i)?; char_(i, ',') }).map(|v| v.into_iter().collect()), "1 ,2 ;", Ok("12"), 4),
        ("many takes an empty match once", |i| many(i, |i| optional(i, digit)).map(|v| format!("{v:?}")), "x", Ok("[None]"), 0),
        ("repeat exact", |i| repeat(i, 2..=2, digit).map(|v| v.into_iter().collect()), "123", Ok("12"), 2),
        ("repeat below minimum", |i| repeat(i, 2.., digit).map(|v| v.into_iter().collect()), "1x", Err("1:2: digit: expected digit, found `x`"), 1),
        ("repeat zero", |i| repeat(i, ..1, digit).map(|v| v.into_iter().collect()), "1", Ok(""), 0),
        ("sep_by1 needs the first item", |i| sep_by1(i, digit, comma).map(|v| v.into_iter().collect()), ",1", Err("1:1: digit: expected digit, found `,`"), 0),
        ("optional passes a half item on", |i| optional(i, two_digits).map(|v| format!("{v:?}")), "1", Err("1:2: digit: expected digit, found end of input"), 1),
        ("alt stops at a half item", |i| alt(i, (|i: &mut Gulm<&str>| two_digits(i).map(|_| 'd'), |i: &mut Gulm<&str>| char_(i, '1'))).map(String::from), "1x", Err("1:2: digit: expected digit, found `x`"), 1),
        ("take_while over lines", |i| take_while(i, |c| c != ';').map(String::from), "a\nb;", Ok("a\nb"), 3),
        ("take_till at once", |i| take_till(i, |c| c == ';').map(String::from), ";", Ok(""), 0),
        ("integer at bounds", |i| integer::<_, i8>(i).map(|n| n.to_string()), "-128", Ok("-128"), 4),
        ("integer beyond bounds", |i| integer::<_, i8>(i).map(|n| n.to_string()), "-129", Err("1:1: integer: integer `-129` does not fit in i8"), 0),
        ("integer of many digits", |i| integer::<_, u64>(i).map(|n| n.to_string()), "123456789012345678901234567890123456789",
            Err("1:1: integer: integer `12345678901234567890123456789012...` does not fit in u64"), 0),
        ("integer sign alone", |i| integer::<_, i64>(i).map(|n| n.to_string()), "-x", Err("1:1: integer: expected integer, found `-`"), 0),
        ("float stops before a bare exponent", |i| float::<_, f64>(i).map(|n| n.to_string()), "1.5e+x", Ok("1.5"), 3),
        ("float with a trailing dot", |i| float::<_, f64>(i).map(|n| n.to_string()), "2.;", Ok("2"), 2),
        ("float dot alone", |i| float::<_, f64>(i).map(|n| n.to_string()), ".e1", Err("1:1: float: expected number, found `.`"), 0),
        ("peek after a failure", |i| peek(i, two_digits).map(|v| format!("{v:?}")), "1", Err("1:2: digit: expected digit, found end of input"), 0),
        ("sep_by ends where item and separator match nothing", |i| sep_by(i, |i| take_while(i, char::is_alphanumeric), ws).map(|v| format!("{v:?}")), "a b !", Ok("[\"a\", \"b\", \"\"]"), 4),
        ("sep_by1 ends where item and separator match nothing", |i| sep_by1(i, |i| optional(i, digit), |i| optional(i, comma)).map(|v| format!("{v:?}")), "1,,2x", Ok("[Some('1'), None, Some('2')]"), 4),
        ("repeat takes an empty match once at its minimum", |i| repeat(i, 2..=3, |i| optional(i, digit)).map(|v| format!("{v:?}")), "1x", Ok("[Some('1'), None]"), 1),
        ("repeat fails on an empty match below its minimum", |i| repeat(i, usize::MAX.., |i| optional(i, digit)).map(|v| format!("{v:?}")), "1x",
            Err("1:2: repeat: the item matched nothing, and 18446744073709551613 more are required: it would match nothing again"), 1),
        ("repeat over a reversed range", |i| repeat(i, 5..=3, digit).map(|v| v.into_iter().collect()), "123456", Err("1:1: repeat: empty range of counts: at least 5 and at most 3"), 0),
        ("repeat over an empty range", |i| repeat(i, ..0, digit).map(|v| v.into_iter().collect()), "1", Err("1:1: repeat: empty range of counts: fewer than 0"), 0),
        ("optional passes an empty range on", |i| optional(i, |i| repeat(i, 2..2, digit)).map(|v| format!("{v:?}")), "1", Err("1:1: repeat: empty range of counts: at least 2 and fewer than 2"), 0),
    ];

    #[test]
    fn combinators_consume_and_fail_as_documented() {
        for &(label, run, text, expected, consumed) in CASES {
            let mut input = Gulm::new(text);
            let got = run(&mut input).map_err(|e| e.to_string());
            assert_eq!(got, expected.map(String::from).map_err(String::from), "{label}");
            assert_eq!(input.position().offset, consumed, "{label}");
        }
    }

    #[crate::parser(raw)]
    fn atom(input: &mut Gulm<&str>) -> Result<char> {
        switch! {
            d @ digit() => Ok(d),
            char_('(') => Ok('('),
            char_('-') => Ok('-'),
            _ => parse_expected!(),
        }
    }

    #[crate::parser(raw)]
    fn sum(input: &mut Gulm<&str>) -> Result<Vec<char>> {
        let first = atom()?;
        let mut items = vec![first];
        loop {
            switch! {
                char_('+') => items.push(atom()?),
                tag("++") => (),
                _ => break,
            }
        }
        Ok(items)
    }

    #[test]
    fn muted_attempts_keep_what_they_expected_at_the_furthest_position() {
        // The digit, `(` and `-` were looked for by muted attempts of
        // `switch!`; the third `atom` fails after the `+` at 1:4.
        let mut input = Gulm::new("1+(+x");
        let error = sum(&mut input).unwrap_err();
        assert_eq!(error.to_string(), "1:5: atom: expected digit, `(` or `-`, found `x`");

        // A later failure at an earlier position leaves the furthest one.
        let mut input = Gulm::new("ab");
        input.next_char();
        assert!(digit(&mut input).is_err());
        input.set_position(Position::START);
        assert!(tag(&mut input, "x").is_err());
        assert_eq!((input.furthest().offset, input.expected()), (1, &[Expected::Label("digit".into())][..]));
        assert_eq!(Error::furthest(&input, "p").to_string(), "1:2: p: expected digit, found `b`");

        // Nothing failed at or beyond the current position.
        let mut input = Gulm::new("ab");
        assert_eq!(Error::furthest(&input, "p").to_string(), "1:1: p: unexpected `a`");
        input.next_char();
        input.note_expected(Expected::Char('z'));
        input.next_char();
        assert_eq!(Error::furthest(&input, "p").to_string(), "1:3: p: unexpected end of input");
    }

    #[test]
    fn a_label_replaces_only_what_its_parser_expected_at_its_start() {
        let mut input = Gulm::new("x");
        assert!(char_(&mut input, '(').is_err());
        let number = |i: &mut Gulm<&str>| label(i, "number", |i| many1(i, digit));
        assert!(number(&mut input).is_err());
        assert!(number(&mut input).is_err());
        assert_eq!(input.expected(), [Expected::Char('('), Expected::Label("number".into())]);
        // Its parser looked for what was already expected there: still its label.
        let error = label(&mut input, "group", |i| char_(i, '(')).unwrap_err();
        assert_eq!(error.to_string(), "1:1: char_: expected `(`, number or group, found `x`");

        // Past its start, the inner parser's own expectation stays.
        let mut input = Gulm::new("1x");
        let error = label(&mut input, "pair", two_digits).unwrap_err();
        assert_eq!(error.to_string(), "1:2: digit: expected digit, found `x`");
        assert_eq!(input.expected(), [Expected::Label("digit".into())]);
    }

    #[test]
    fn lookahead_leaves_nothing_expected_behind() {
        // `not` looked for `*/`, `peek` for a digit after the `*`: neither
        // is what the input should hold.
        let mut input = Gulm::new("*x");
        assert!(not(&mut input, |i| tag(i, "*/")).is_ok());
        assert!(peek(&mut input, |i| {
            char_(i, '*')?;
            optional(i, digit)
        })
        .is_ok());
        assert_eq!(char_(&mut input, 'y').unwrap_err().to_string(), "1:1: char_: expected `y`, found `*`");
        assert_eq!((input.furthest().offset, input.expected()), (0, &[Expected::Char('y')][..]));
        // A lookahead that fails is an error like any other.
        assert!(peek(&mut input, |i| tag(i, "*/")).is_err());
        assert_eq!(input.expected(), [Expected::Char('y'), Expected::Literal("*/".into())]);
    }
}
