//! A small parser-combinator runtime for text and bytes.
//!
//! Parsers are plain functions whose first parameter is the input,
//! `&mut Gulm<I>`, and which return a [`Result`]. The attribute
//! [`macro@parser`] turns a function written in a direct style into such a
//! parser: calls under `?` receive the input, errors are converted, and the
//! body is wrapped in code that reports to an optional [`Debugger`], records
//! context in errors and can rewind the input. The macro [`switch!`] tries
//! parser calls in order, like a `match` whose arms are parsers.
//!
//! The runtime itself provides:
//!
//! - [`Gulm`], the input: the text or bytes (their kind comes from the
//!   type, see [`Source`]), the current [`Position`], the [`Options`] and
//!   the `emit_error` flag;
//! - the traits the generated code calls, in [`input`] and [`result`];
//! - the [`Error`] type with its stack of parser context and its
//!   [`report`](Error::report) on the source;
//! - the [`Debugger`] hook and a recording debugger, [`Trace`], and a
//!   [`trace`] of a whole parse to read, filter and explore;
//! - a handful of primitive parsers: [`any`], [`char_`], [`satisfy`],
//!   [`digit`], [`alpha`], [`whitespace`], [`tag`], [`eof`];
//! - the [`combinators`] built on them, and what the input [`Expected`]
//!   at the furthest place it failed;
//! - pieces most grammars need: strings with escapes ([`escaped`]),
//!   [`keyword`], [`blanks`] that stay on their line, lists with a trailing
//!   separator ([`sep_by_trailing`]), [`count`], and operators by binding
//!   power in [`precedence`];
//! - the primitives of binary formats in [`bytes`], with byte offsets and
//!   a hex [`report_bytes`](Error::report_bytes), bounded sub-inputs, bit
//!   fields and byte orders chosen at run time;
//! - reading past mistakes: [`recover`] records an error and goes on,
//!   [`Gulm::errors`] holds them all, and the skips of [`recovery`] find a
//!   place to go on from;
//! - the macros [`parse_error!`], [`parse_expected!`], [`parse_position!`] and [`parse_span!`],
//!   meant to be used inside parser functions.
//!
//! # Parser functions
//!
//! Inside a `#[parser]` function, a call under `?` is written without the
//! input, which the attribute passes on: `digit()?` stands for
//! `digit(input)?`. Calls without `?` are ordinary calls and take the input
//! explicitly. `switch!` tries its arms' parsers in order and takes the
//! first arm whose parser succeeds; an arm whose parser fails after reading
//! input ends the switch with that failure (see [`arm`]).
//!
//! ```
//! use gulm::{char_, digit, parser, switch, Gulm, Result};
//!
//! /// One or more digits.
//! #[parser]
//! fn number(input: &mut Gulm<&str>) -> Result<u32> {
//!     let mut n = digit()?.to_digit(10).unwrap();
//!     while let Ok(d) = digit(input) {
//!         n = n * 10 + d.to_digit(10).unwrap();
//!     }
//!     Ok(n)
//! }
//!
//! /// A number with an optional sign; on failure the input is left where
//! /// it was.
//! #[parser(rewind)]
//! fn signed(input: &mut Gulm<&str>) -> Result<i64> {
//!     let sign = switch! {
//!         char_('-') => -1,
//!         char_('+') => 1,
//!         _ => 1,
//!     };
//!     Ok(sign * i64::from(number()?))
//! }
//!
//! let mut input = Gulm::new("-42;");
//! assert_eq!(signed(&mut input), Ok(-42));
//! assert_eq!(input.rest(), ";");
//!
//! let mut input = Gulm::new("-x");
//! let error = signed(&mut input).unwrap_err();
//! assert_eq!(error.to_string(), "1:2: digit: expected digit, found `x`");
//! assert_eq!(input.rest(), "-x");
//! ```
//!
//! Parser functions are ordinary functions, so they can be called directly
//! too, and plain functions that take the input first can be called under
//! `?` like any parser:
//!
//! ```
//! use gulm::{alpha, parser, switch, tag, Gulm, Result};
//!
//! fn letters(input: &mut Gulm<&str>) -> Result<String> {
//!     let mut word = String::new();
//!     while let Ok(c) = alpha(input) {
//!         word.push(c);
//!     }
//!     Ok(word)
//! }
//!
//! #[parser]
//! fn greeting(input: &mut Gulm<&str>) -> Result<String> {
//!     switch! {
//!         tag("hello") | tag("hi") => (),
//!         _ => gulm::parse_error!("expected a greeting"),
//!     }
//!     tag(", ")?;
//!     // Only calls under `?` receive the input: `letters()` alone would not.
//!     let name = letters()?;
//!     Ok(name)
//! }
//!
//! assert_eq!(greeting(&mut Gulm::new("hi, Ada")).unwrap(), "Ada");
//! let error = greeting(&mut Gulm::new("bye, Ada")).unwrap_err();
//! assert_eq!(error.to_string(), "1:1: greeting: expected a greeting");
//! ```
//!
//! # Watching parsers and explaining failures
//!
//! [`Options`] installs a [`Debugger`], which sees every parser function
//! enter and exit, and asks failing parser functions to record themselves
//! in the error's [`stack`](Error::stack):
//!
//! ```
//! use gulm::{digit, parser, tag, Gulm, Options, Result, Trace};
//!
//! #[parser]
//! fn version(input: &mut Gulm<&str>) -> Result<(char, char)> {
//!     tag("v")?;
//!     let major = digit()?;
//!     tag(".")?;
//!     Ok((major, digit()?))
//! }
//!
//! let options = Options { debugger: Some(Box::new(Trace::new())), stacked_context: true, ..Options::default() };
//! let mut input = Gulm::with_options("v1.x", options);
//! let error = version(&mut input).unwrap_err();
//! assert_eq!(error.to_string(), "1:4: version: expected digit, found `x`\n  in digit at 1:4\n  in version at 1:1");
//!
//! let trace = input.debugger::<Trace>().unwrap().to_string();
//! assert!(trace.starts_with("> version\n  > tag\n  < tag ok 1:1-1:2\n"));
//! assert!(trace.ends_with("< version failed 1:1-1:4\n"));
//! ```
//!
//! # Debugging a parser
//!
//! Run the program with the environment variable `GULM_TRACE` set, and
//! every input it makes records every call of a parser function, with
//! what each one read, what was expected at the furthest failure, and a
//! summary per rule (calls, successes, failures, bytes read, re-runs after
//! backtracking); no code changes:
//!
//! - `GULM_TRACE=- cargo run …` prints the tree of calls on standard error
//!   (`GULM_TRACE_RULES=entry`, `GULM_TRACE_DEPTH=2`, `GULM_TRACE_RAW=1`
//!   filter it);
//! - `GULM_TRACE=trace.jsonl` writes it as JSON lines, for tools;
//! - `GULM_TRACE=trace.html` writes one page to open in a browser: the
//!   input beside the tree of calls, the text of the selected call marked
//!   (and what it read and gave back marked apart), the path to the
//!   furthest failure opened.
//!
#![doc = include_str!("../doc/trace-page.html")]
//!
//! [`trace`] says more, and its [`Recorder`](trace::Recorder) gives the
//! same outputs to tests and tools.
//!
//! # Combinators and what was expected
//!
//! [`combinators`] holds repetition ([`many`], [`many1`], [`repeat`]),
//! separated lists ([`sep_by`], [`sep_by1`]), [`optional`], alternatives
//! ([`alt`] over a tuple of parsers), runs of characters borrowed from the
//! text ([`take_while`], [`take_while1`], [`take_till`], [`recognize`],
//! [`rest`], [`tag_no_case`]), [`one_of`], [`none_of`], numbers with
//! overflow errors ([`integer`], [`float`]), [`ws`], [`line_ending`],
//! lookahead and negation ([`peek`], [`not`]), [`label`] and [`cut`].
//! Every failing primitive records what it looked for at the furthest
//! position the input reached, also while `switch!` mutes error messages
//! (the combinators' docs give the whole rule); [`parse_expected!`] fails
//! with all of it, an error under `?` at that place lists all of it too,
//! [`Error::expected`] and [`Error::found`] give it as data, and
//! [`Error::report`] shows the line with a caret and the rules the error
//! passed through:
//!
//! ```
//! use gulm::{char_, float, label, parse_expected, parser, sep_by, switch, ws, Gulm, Options, Result};
//!
//! #[parser]
//! fn list(input: &mut Gulm<&str>) -> Result<Vec<f64>> {
//!     char_('(')?;
//!     let items = sep_by(item, |i| char_(i, ','))?;
//!     switch! {
//!         char_(')') => Ok(items),
//!         _ => parse_expected!(),
//!     }
//! }
//!
//! #[parser]
//! fn item(input: &mut Gulm<&str>) -> Result<f64> {
//!     ws()?;
//!     let n = label("number", float::<_, f64>)?;
//!     ws()?;
//!     Ok(n)
//! }
//!
//! let text = "(1.5, 2 3)";
//! let options = Options { debugger: None, stacked_context: true, ..Options::default() };
//! let error = list(&mut Gulm::with_options(text, options)).unwrap_err();
//! assert_eq!(
//!     error.report(text),
//!     "1:9: list: expected `,` or `)`, found `3`\n  |\n1 | (1.5, 2 3)\n  |         ^\n  = in list at 1:1"
//! );
//! ```
//!
//! # Slices that borrow from the text
//!
//! On `Gulm<&'a str>`, [`Gulm::slice`], [`Gulm::source`], [`take_while`]
//! and [`recognize`] return `&'a str`, so a parser can hand out pieces of
//! the text that outlive the input (see [`Text`]):
//!
//! ```
//! use gulm::{parser, take_while1, Gulm, Result};
//!
//! #[parser]
//! fn word<'a>(input: &mut Gulm<&'a str>) -> Result<&'a str> {
//!     Ok(take_while1(char::is_alphanumeric, "letter or digit")?)
//! }
//!
//! let words: Vec<&str> = {
//!     let mut input = Gulm::new("abc def");
//!     let first = word(&mut input).unwrap();
//!     input.next_char();
//!     vec![first, word(&mut input).unwrap()]
//! };
//! assert_eq!(words, ["abc", "def"]);
//! ```
//!
//! # Foreign results under `?`
//!
//! Inside a `#[parser]` function the *first function call anywhere in the
//! operand of a `?`* receives the input, wherever in the operand it stands:
//! in a closure written there or in an argument of a method call. That is
//! what makes `digit()?` work, and it is a trap for results that do not
//! come from parsers:
//!
//! - `text.parse::<u32>().map_err(|e| Error::new(at, "n", e.to_string()))?`
//!   gives the input to `Error::new`;
//! - `u32::from_str_radix(text, 16)?` gives it to `from_str_radix`;
//! - `found.ok_or_else(|| Error::new(at, "n", "missing"))?` and
//!   `Some(x)`, `Ok(x)` written as calls inside the operand do the same.
//!
//! The call that receives the input is left as written inside: a closure
//! passed to it, as in `sep_by(|i| { ws(i)?; char_(i, ',') }, …)?`, is not
//! rewritten, so it takes the input as its own parameter and passes it on
//! itself.
//!
//! The compiler then reports a wrong number of arguments, or a type that
//! does not match, at the call that took the input:
//!
//! ```compile_fail
//! use gulm::{parser, take_while1, Error, Gulm, Result};
//!
//! #[parser]
//! fn hex(input: &mut Gulm<&str>) -> Result<u32> {
//!     let digits = take_while1(|c| c.is_ascii_hexdigit(), "hex digit")?;
//!     // `from_str_radix` receives the input as its first argument.
//!     let n = u32::from_str_radix(digits, 16).map_err(|e| Error::new(input.position(), "hex", e.to_string()))?;
//!     Ok(n)
//! }
//! ```
//!
//! The cure is to bind the foreign result first, with no `?` on it, and
//! to apply `?` to the variable, where there is no call left to take the
//! input:
//!
//! ```
//! use gulm::{parse_position, parser, take_while1, Error, Gulm, Result};
//!
//! #[parser]
//! fn hex(input: &mut Gulm<&str>) -> Result<u32> {
//!     let at = parse_position!();
//!     let digits = take_while1(|c| c.is_ascii_hexdigit(), "hex digit")?;
//!     let n = u32::from_str_radix(digits, 16).map_err(|e| Error::new(at, "hex", e.to_string()));
//!     Ok(n?)
//! }
//!
//! assert_eq!(hex(&mut Gulm::new("ff")), Ok(255));
//! let error = hex(&mut Gulm::new("fffffffff")).unwrap_err();
//! assert_eq!(error.to_string(), "1:1: hex: number too large to fit in target type");
//! ```
//!
//! # Your own error type
//!
//! A parser function may return `Result<T, E>` with an error type of its
//! own. The code around it asks two things of `E`:
//!
//! - a method `push_info(&mut self, info: ParserInfo, ctxt: Span)`, which
//!   a failing parser function calls while `options.stacked_context` is
//!   true, innermost first (for [`Gulm`] the context is the [`Span`] the
//!   parser covered);
//! - conversions that the compiler can infer: every `?` turns the error of
//!   its call into the enclosing function's error with `e.into()`, and the
//!   target of that `into` is only known when `E` converts *from nothing
//!   but itself*. Give `E` no `From` impls; convert the runtime's
//!   [`Error`] with `impl Into<E> for gulm::Error` instead, which the
//!   primitives and combinators then use.
//!
//! The same holds for [`Error`] itself: an `impl From<MyError> for
//! gulm::Error` anywhere in the crate leaves the `e.into()` under every `?`
//! of every parser with two targets, and the compiler asks for annotations
//! at each. Write `impl Into<gulm::Error> for MyError` instead: a
//! `Result<T, MyError>` under `?` then converts through it, and the other
//! conversions stay as they were.
//!
//! ```
//! use gulm::{digit, parser, Gulm, Options, ParserInfo, Span};
//!
//! #[derive(Debug)]
//! struct MyError {
//!     message: String,
//!     rules: Vec<&'static str>,
//! }
//!
//! impl MyError {
//!     fn push_info(&mut self, info: ParserInfo, _ctxt: Span) {
//!         self.rules.push(info.name);
//!     }
//! }
//!
//! // Not `From<gulm::Error> for MyError`: with a second `From`, the
//! // `e.into()` under every `?` could no longer be inferred.
//! #[allow(clippy::from_over_into)]
//! impl Into<MyError> for gulm::Error {
//!     fn into(self) -> MyError {
//!         MyError { message: format!("{}: {}", self.position, self.message), rules: Vec::new() }
//!     }
//! }
//!
//! #[parser]
//! fn pair(input: &mut Gulm<&str>) -> Result<(char, char), MyError> {
//!     Ok((digit()?, digit()?))
//! }
//!
//! let options = Options { debugger: None, stacked_context: true, ..Options::default() };
//! let error = pair(&mut Gulm::with_options("1x", options)).unwrap_err();
//! assert_eq!((error.message.as_str(), error.rules), ("1:2: expected digit, found `x`", vec!["pair"]));
//! ```

#![warn(missing_docs)]

pub use gulm_codegen::{parser, switch};

pub mod arm;
pub mod bytes;
pub mod combinators;
pub mod debug;
pub mod error;
mod expected;
mod failure;
pub mod input;
mod lists;
mod location;
mod macros;
pub mod precedence;
pub mod primitives;
pub mod recovery;
pub mod result;
mod source;
mod stream;
mod text;
mod token;
pub mod trace;
mod traced;

pub use combinators::{
    alt, cut, float, integer, label, line_ending, many, many1, none_of, not, one_of, optional, peek, recognize, repeat,
    rest, sep_by, sep_by1, tag_no_case, take_till, take_while, take_while1, ws, Alt,
};
pub use debug::{Debugger, Trace, TraceEvent};
pub use error::{Error, Frame, Result};
pub use input::{Expected, Found, Gulm, Kind, Options, ParserInfo, Position, Source, Span, Text};
pub use lists::{count, sep_by1_trailing, sep_by_trailing};
pub use primitives::{alpha, any, char_, digit, eof, satisfy, tag, whitespace};
pub use recovery::{recover, skip_group, skip_line, skip_until, skip_until_byte};
pub use text::{blanks, blanks1, escaped, escaped_with, is_blank, keyword};

#[cfg(test)]
mod tests {
    use crate::{digit, parser, Gulm, Options, ParserInfo, Result};

    // A raw parser function names the runtime through `crate::`, as the
    // runtime's own primitives do.
    #[parser(raw, rewind)]
    fn digit_pair<I: AsRef<str>>(input: &mut Gulm<I>) -> Result<(char, char)> {
        let a = digit()?;
        let b = digit()?;
        Ok((a, b))
    }

    #[test]
    fn raw_parser_resolves_runtime_paths_through_crate() {
        let mut input = Gulm::new("42");
        assert_eq!(digit_pair(&mut input), Ok(('4', '2')));

        let mut input =
            Gulm::with_options("4x", Options { debugger: None, stacked_context: true, ..Options::default() });
        let error = digit_pair(&mut input).unwrap_err();
        // `digit` is a raw parser function of this crate too: it pushes first.
        assert_eq!(error.stack.len(), 2);
        assert_eq!(error.stack[0].info, ParserInfo { name: "digit", raw: true });
        assert_eq!(error.stack[1].info, ParserInfo { name: "digit_pair", raw: true });
        assert_eq!((error.position.offset, input.position().offset), (1, 0));
    }
}
