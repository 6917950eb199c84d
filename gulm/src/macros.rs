//! Macros for use inside parser functions.
//!
//! Inside a `#[parser]` function, the attribute puts the bracket group
//! `[info; input; marker; Output]` in front of the arguments of every
//! macro whose name starts with `parse_`. Each rule below starts by
//! matching that group, so users write only the arguments after it.

/// Fails the enclosing parser function: returns `Err` from its body with
/// an [`Error`](crate::Error) at the input's current position, under the
/// parser's name, with a message formatted like `format!`. The message is
/// only formatted while the input's `emit_error` is true.
///
/// ```ignore
/// #[parser]
/// fn small(input: &mut Gulm<&str>) -> Result<u32> {
///     let n = number()?;
///     if n > 9 {
///         parse_error!("{n} is too large");
///     }
///     Ok(n)
/// }
/// ```
#[macro_export]
macro_rules! parse_error {
    ([$n:expr; $i:expr; $m:expr; $T:ty] $($arg:tt)+) => {
        return ::core::result::Result::Err($crate::Error::at(&*$i, $n.name, || ::std::format!($($arg)+)))
    };
}

/// The input's current [`Position`](crate::Position).
///
/// ```ignore
/// let here = parse_position!();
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
/// ```ignore
/// #[parser]
/// fn word(input: &mut Gulm<&str>) -> Result<String> {
///     alpha()?;
///     while alpha(input).is_ok() {}
///     Ok(input.slice(parse_span!()).to_string())
/// }
/// ```
#[macro_export]
macro_rules! parse_span {
    ([$n:expr; $i:expr; $m:expr; $T:ty]) => {
        $crate::Span { start: *$m, end: $crate::Gulm::position(&*$i) }
    };
}
