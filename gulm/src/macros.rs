//! Macros for use inside parser functions.
//!
//! Inside a `#[parser]` function, the attribute puts the bracket group
//! `[info; input; marker; Output]` in front of the arguments of every
//! macro whose name starts with `parse_`. Each rule below starts by
//! matching that group, so users write only the arguments after it.

/// Fails the enclosing parser function: returns `Err` from its body with
/// an [`Error`](crate::Error) at the input's current position, under the
/// parser's name, with a message formatted like `format!`. The message is
/// only formatted while the input's `emit_error` is true (it is false while
/// [`switch!`](crate::switch!) tries an arm).
///
/// ```
/// use gulm::{digit, parse_error, parser, Gulm, Result};
///
/// #[parser]
/// fn small(input: &mut Gulm<&str>) -> Result<u32> {
///     let n = digit()?.to_digit(10).unwrap();
///     if n > 5 {
///         parse_error!("{n} is too large");
///     }
///     Ok(n)
/// }
///
/// assert_eq!(small(&mut Gulm::new("3")), Ok(3));
/// let error = small(&mut Gulm::new("7")).unwrap_err();
/// assert_eq!(error.to_string(), "1:2: small: 7 is too large");
/// ```
#[macro_export]
macro_rules! parse_error {
    ([$n:expr; $i:expr; $m:expr; $T:ty] $($arg:tt)+) => {
        return ::core::result::Result::Err($crate::Error::at(&*$i, $n.name, || ::std::format!($($arg)+)))
    };
}

/// The input's current [`Position`](crate::Position).
///
/// ```
/// use gulm::{any, parse_position, parser, tag, Gulm, Position, Result};
///
/// /// The character after a line feed, and where it stands.
/// #[parser]
/// fn next_line(input: &mut Gulm<&str>) -> Result<(Position, char)> {
///     tag("\n")?;
///     let at = parse_position!();
///     Ok((at, any()?))
/// }
///
/// let (at, c) = next_line(&mut Gulm::new("\nz")).unwrap();
/// assert_eq!((at.line, at.column, c), (2, 1, 'z'));
/// ```
#[macro_export]
macro_rules! parse_position {
    ([$n:expr; $i:expr; $m:expr; $T:ty]) => {
        $crate::Gulm::position(&*$i)
    };
}

/// The [`Span`](crate::Span) from where the enclosing parser function
/// started to the input's current position: what it has consumed so far.
///
/// ```
/// use gulm::{alpha, parse_span, parser, Gulm, Result};
///
/// #[parser]
/// fn word(input: &mut Gulm<&str>) -> Result<String> {
///     alpha()?;
///     while alpha(input).is_ok() {}
///     Ok(input.slice(parse_span!()).to_string())
/// }
///
/// let mut input = Gulm::new("abc1");
/// assert_eq!(word(&mut input).unwrap(), "abc");
/// assert_eq!(input.rest(), "1");
/// ```
#[macro_export]
macro_rules! parse_span {
    ([$n:expr; $i:expr; $m:expr; $T:ty]) => {
        $crate::Span { start: *$m, end: $crate::Gulm::position(&*$i) }
    };
}
