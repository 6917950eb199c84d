//! A small parser-combinator runtime for text.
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
//! - [`Gulm`], the input: the text, the current [`Position`], the
//!   [`Options`] and the `emit_error` flag;
//! - the traits the generated code calls, in [`input`] and [`result`];
//! - the [`Error`] type with its stack of parser context;
//! - the [`Debugger`] hook and a recording debugger, [`Trace`];
//! - a handful of primitive parsers: [`any`], [`char_`], [`satisfy`],
//!   [`digit`], [`alpha`], [`whitespace`], [`tag`], [`eof`];
//! - the macros [`parse_error!`], [`parse_position!`] and [`parse_span!`],
//!   meant to be used inside parser functions.
//!
//! # Parser functions
//!
//! Inside a `#[parser]` function, a call under `?` is written without the
//! input, which the attribute passes on: `digit()?` stands for
//! `digit(input)?`. Calls without `?` are ordinary calls and take the input
//! explicitly. `switch!` tries its arms' parsers in order and takes the
//! first arm whose parser succeeds.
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
//! let options = Options { debugger: Some(Box::new(Trace::new())), stacked_context: true };
//! let mut input = Gulm::with_options("v1.x", options);
//! let error = version(&mut input).unwrap_err();
//! assert_eq!(error.to_string(), "1:4: digit: expected digit, found `x`\n  in digit at 1:4\n  in version at 1:1");
//!
//! let trace = input.debugger::<Trace>().unwrap().to_string();
//! assert!(trace.starts_with("> version\n  > tag\n  < tag ok 1:1-1:2\n"));
//! assert!(trace.ends_with("< version failed 1:1-1:4\n"));
//! ```

#![warn(missing_docs)]

pub use gulm_codegen::{parser, switch};

pub mod debug;
pub mod error;
pub mod input;
mod macros;
pub mod primitives;
pub mod result;

pub use debug::{Debugger, Trace, TraceEvent};
pub use error::{Error, Frame, Result};
pub use input::{Gulm, Options, ParserInfo, Position, Span};
pub use primitives::{alpha, any, char_, digit, eof, satisfy, tag, whitespace};

#[cfg(test)]
mod tests {
    use crate::{digit, Gulm, Options, ParserInfo, Result};

    // #[parser(raw, rewind)]
    // fn digit_pair<I: AsRef<str>>(input: &mut Gulm<I>) -> Result<(char, char)> {
    //     let a = digit()?;
    //     let b = digit()?;
    //     Ok((a, b))
    // }
    #[allow(clippy::all, clippy::pedantic, clippy::nursery)]
    #[inline]
    fn digit_pair<I: AsRef<str>>(input: &mut Gulm<I>) -> Result<(char, char)> {
        let ___info = crate::input::ParserInfo { name: "digit_pair", raw: true };
        if let Some(ref mut ___debugger) = input.options.debugger {
            ___debugger.on_entry(&___info);
        }
        let mut ___mark = crate::input::Input::mark(input, &___info);
        let mut ___res: Result<(char, char)> = (|____parse_parser_info: &crate::input::ParserInfo,
                                                 ____parse_parse_marker: &mut <Gulm<I> as crate::input::Input>::Marker| -> Result<(char, char)> {
            {
                let a = digit(input).map_err(|e| e.into())?;
                let b = digit(input).map_err(|e| e.into())?;
                Ok((a, b))
            }
        })(&___info, &mut ___mark);
        match ___res {
            Ok(_) => {}
            Err(ref mut ___e) if input.options.stacked_context => {
                let ___ctxt = crate::input::Input::context(input, ___mark);
                ___e.push_info(___info, ___ctxt);
                <Gulm<I> as crate::input::Rewind>::rewind_to(input, ___mark);
            }
            Err(_) => {
                <Gulm<I> as crate::input::Rewind>::rewind_to(input, ___mark);
            }
        }
        if input.options.debugger.is_some() {
            let ___ctxt = crate::input::Input::context(input, ___mark);
            if let Some(ref mut ___debugger) = input.options.debugger {
                ___debugger.on_exit(&___info, ___res.is_ok(), ___ctxt);
            }
        }
        ___res
    }

    #[test]
    fn raw_parser_resolves_runtime_paths_through_crate() {
        let mut input = Gulm::new("42");
        assert_eq!(digit_pair(&mut input), Ok(('4', '2')));

        let mut input = Gulm::with_options("4x", Options { debugger: None, stacked_context: true });
        let error = digit_pair(&mut input).unwrap_err();
        // `digit` is a raw parser function of this crate too: it pushes first.
        assert_eq!(error.stack.len(), 2);
        assert_eq!(error.stack[0].info, ParserInfo { name: "digit", raw: true });
        assert_eq!(error.stack[1].info, ParserInfo { name: "digit_pair", raw: true });
        assert_eq!((error.position.offset, input.position().offset), (1, 0));
    }
}
