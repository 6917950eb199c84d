//! Macros for use inside parser functions.
//!
//! Inside a `#[parser]` function, the attribute puts the bracket group
//! `[info; input; marker; Output]` in front of the arguments of every
//! macro whose name starts with `parse_`. Each rule below starts by
//! matching that group, so users write only the arguments after it.

/// Fails the enclosing parser function: returns `Err` from its body with
/// an [`Error`](crate::Error) under the parser's name, with a message
/// formatted like `format!`. It is a failure with a message of its own
/// ([`Gulm::fail`](crate::Gulm::fail)): the message is formatted also
/// while [`switch!`](crate::switch!) tries an arm, and the input keeps it
/// as its furthest failure when it stands at or beyond that.
///
/// The error stands at the input's current position, or, written
/// `parse_error!(at POSITION, …)`, at a position saved earlier: where the
/// token began that an arm has already consumed, say. `parse_position!()`
/// may be used among the arguments.
///
/// ```
/// use gulm::{digit, parse_error, parse_position, parser, Gulm, Result};
///
/// #[parser]
/// fn small(input: &mut Gulm<&str>) -> Result<u32> {
///     let start = parse_position!();
///     let n = digit()?.to_digit(10).unwrap();
///     if n > 5 {
///         parse_error!(at start, "{n} is too large (read up to {})", parse_position!());
///     }
///     if n == 0 {
///         parse_error!("zero at {}", gulm::parse_position!());
///     }
///     Ok(n)
/// }
///
/// assert_eq!(small(&mut Gulm::new("3")), Ok(3));
/// let error = small(&mut Gulm::new("7")).unwrap_err();
/// assert_eq!(error.to_string(), "1:1: small: 7 is too large (read up to 1:2)");
/// let error = small(&mut Gulm::new("0")).unwrap_err();
/// assert_eq!(error.to_string(), "1:2: small: zero at 1:2");
/// ```
#[macro_export]
macro_rules! parse_error {
    // The arguments are read once token by token so that `parse_position!()`
    // among them, which the attribute cannot reach inside another macro's
    // arguments, becomes the input's position.
    (@scan [$n:expr; $i:expr] [$($done:tt)*] parse_position ! () $($rest:tt)*) => {
        $crate::parse_error!(@scan [$n; $i] [$($done)* ($crate::Gulm::position(&*$i))] $($rest)*)
    };
    (@scan [$n:expr; $i:expr] [$($done:tt)*] gulm :: parse_position ! () $($rest:tt)*) => {
        $crate::parse_error!(@scan [$n; $i] [$($done)* ($crate::Gulm::position(&*$i))] $($rest)*)
    };
    (@scan [$n:expr; $i:expr] [$($done:tt)*] $t:tt $($rest:tt)*) => {
        $crate::parse_error!(@scan [$n; $i] [$($done)* $t] $($rest)*)
    };
    (@scan [$n:expr; $i:expr] [at $at:expr, $($arg:tt)+]) => {{
        let at = $at;
        let message = ::std::format!($($arg)+);
        return ::core::result::Result::Err($crate::Gulm::fail(&mut *$i, at, $n.name, message));
    }};
    (@scan [$n:expr; $i:expr] [$($arg:tt)+]) => {{
        let message = ::std::format!($($arg)+);
        let at = $crate::Gulm::position(&*$i);
        return ::core::result::Result::Err($crate::Gulm::fail(&mut *$i, at, $n.name, message));
    }};
    ([$n:expr; $i:expr; $m:expr; $T:ty] $($arg:tt)+) => {
        $crate::parse_error!(@scan [$n; $i] [] $($arg)+)
    };
}

/// Fails the enclosing parser function with an error that says what was
/// expected at the furthest position the input reached:
/// [`Error::furthest`](crate::Error::furthest) under the parser's name.
/// It is the natural last arm of a `switch!` whose arms all failed.
///
/// ```
/// use gulm::{char_, integer, label, parse_expected, parser, switch, Gulm, Result};
///
/// #[parser]
/// fn sign(input: &mut Gulm<&str>) -> Result<i8> {
///     switch! {
///         char_('+') => Ok(1),
///         char_('-') => Ok(-1),
///         _ => parse_expected!(),
///     }
/// }
///
/// let error = sign(&mut Gulm::new("*")).unwrap_err();
/// assert_eq!(error.to_string(), "1:1: sign: expected `+` or `-`, found `*`");
/// ```
#[macro_export]
macro_rules! parse_expected {
    ([$n:expr; $i:expr; $m:expr; $T:ty]) => {
        return ::core::result::Result::Err($crate::Error::furthest(&*$i, $n.name))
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
