//! Conversion of a parser body's value into the parser's declared result.

/// Turns the value of a parser function's body into the declared return
/// type `Result<T, E>`.
///
/// The code around a (non-`raw`) parser function passes the body's value
/// through [`into_result`](IntoResult::into_result). The only conversion
/// is the identity on `Result<T, E>`: with a single impl, the compiler
/// reads the body's result type straight off the declared return type,
/// which is what lets `?` inside the body infer its error conversions.
///
/// A body whose value is no `Result` (`digit()?` where `Ok(digit()?)` was
/// meant) is reported at that value, with the advice to wrap it in `Ok`.
#[cfg_attr(
    gulm_diagnostic_namespace,
    diagnostic::on_unimplemented(
        message = "the body of a parser function gives `{Self}`, not a `Result`",
        label = "expected a `Result` here: wrap the value in `Ok(…)`",
        note = "a parser's body gives its result: `Ok(value)` when it matched, `Err(error)` when it failed"
    )
)]
pub trait IntoResult<T, E> {
    /// Converts `self` into the declared result.
    fn into_result(self) -> Result<T, E>;
}

impl<T, E> IntoResult<T, E> for Result<T, E> {
    #[inline]
    fn into_result(self) -> Result<T, E> {
        self
    }
}
