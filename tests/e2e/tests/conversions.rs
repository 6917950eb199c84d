//! The error conversion at each `?` of a parser function, through the real
//! compiler: the conversions that programs rely on, and the first error of
//! those that the compiler refuses, with its text and place.
//!
//! The conversion is a method call `e.into()` under every `?`, so what it
//! accepts and what it reports is what `e.into()` does: an `Into` impl of
//! the user's (not only a `From`), an inherent `into` method before any
//! trait's, a second trait with an `into` in scope as an ambiguity.

use gulm_e2e::{compile, run, CrateType, Source};

/// The error type of the programs below, which records the rules that the
/// error passed through.
const MY_ERROR: &str = "use gulm::{digit, parser, Gulm, Options, ParserInfo, Span};
#[derive(Debug)]
pub struct MyError(String, Vec<&'static str>);
impl MyError {
    fn push_info(&mut self, info: ParserInfo, _ctxt: Span) {
        self.1.push(info.name);
    }
}
fn stacked(text: &str) -> Gulm<&str> {
    Gulm::with_options(text, Options { debugger: None, stacked_context: true, ..Options::default() })
}
";

/// Programs that compile and what they print.
const RUNS: &[(&str, &str, &str)] = &[
    (
        "an error type with `impl Into<E> for gulm::Error`",
        "#[allow(clippy::from_over_into)]
impl Into<MyError> for gulm::Error {
    fn into(self) -> MyError {
        MyError(format!(\"{}: {}\", self.position, self.message), Vec::new())
    }
}
#[parser]
fn pair(input: &mut Gulm<&str>) -> Result<(char, char), MyError> {
    Ok((digit()?, digit()?))
}
#[parser]
fn outer(input: &mut Gulm<&str>) -> Result<char, MyError> {
    let (a, _) = pair()?;
    Ok(a)
}
fn main() {
    println!(\"{:?}\", outer(&mut stacked(\"12\")));
    println!(\"{:?}\", outer(&mut stacked(\"1x\")));
}",
        "Ok('1')\nErr(MyError(\"1:2: expected digit, found `x`\", [\"pair\", \"outer\"]))\n",
    ),
    (
        "an error type that converts only from itself",
        "fn fail(_input: &mut Gulm<&str>, n: u32) -> Result<u8, MyError> {
    Err(MyError(n.to_string(), Vec::new()))
}
#[parser]
fn a(input: &mut Gulm<&str>) -> Result<u8, MyError> {
    let x = fail(7)?;
    Ok(x)
}
#[parser]
fn b(input: &mut Gulm<&str>) -> Result<u8, MyError> {
    a()?;
    Ok(1)
}
fn main() {
    println!(\"{:?}\", b(&mut stacked(\"\")));
}",
        "Err(MyError(\"7\", [\"a\", \"b\"]))\n",
    ),
    (
        // A conversion through `Into::into` as a path would take the
        // trait's method instead.
        "an inherent `into` of the error type comes before the trait's",
        "pub struct Low(u8);
impl Low {
    fn into(self) -> MyError {
        MyError(format!(\"inherent {}\", self.0), Vec::new())
    }
}
impl From<Low> for MyError {
    fn from(low: Low) -> Self {
        MyError(format!(\"trait {}\", low.0), Vec::new())
    }
}
fn low(_input: &mut Gulm<&str>) -> Result<u8, Low> {
    Err(Low(3))
}
#[parser]
fn f(input: &mut Gulm<&str>) -> Result<u8, MyError> {
    let x = low()?;
    Ok(x)
}
fn main() {
    println!(\"{:?}\", f(&mut stacked(\"\")));
}",
        "Err(MyError(\"inherent 3\", [\"f\"]))\n",
    ),
    (
        "nested `?`",
        "fn twice(input: &mut Gulm<&str>) -> gulm::Result<gulm::Result<char>> {
    Ok(digit(input))
}
#[parser]
fn f(input: &mut Gulm<&str>) -> gulm::Result<char> {
    let d = twice()??;
    Ok(d)
}
fn main() {
    println!(\"{:?}\", f(&mut stacked(\"1\")));
    println!(\"{}\", f(&mut stacked(\"x\")).unwrap_err());
}",
        "Ok('1')\n1:1: f: expected digit, found `x`\n  in digit at 1:1\n  in f at 1:1\n",
    ),
    (
        "a `Poll` of a result",
        "use std::task::Poll;
fn polled(input: &mut Gulm<&str>) -> Poll<gulm::Result<char>> {
    Poll::Ready(digit(input))
}
#[parser]
fn f(input: &mut Gulm<&str>) -> gulm::Result<Poll<char>> {
    let d = polled()?;
    Ok(d)
}
fn main() {
    println!(\"{:?}\", f(&mut stacked(\"1\")));
    println!(\"{}\", f(&mut stacked(\"x\")).unwrap_err());
}",
        "Ok(Ready('1'))\n1:1: f: expected digit, found `x`\n  in digit at 1:1\n  in f at 1:1\n",
    ),
    (
        "`?` on `Option` in a closure inside another macro, left as written",
        "#[parser]
fn f(input: &mut Gulm<&str>) -> gulm::Result<Vec<Option<u32>>> {
    let d = digit()?;
    Ok(vec![(|| Some(d.to_digit(10)? + 1))(), (|| Some('x'.to_digit(10)?))()])
}
fn main() {
    println!(\"{:?}\", f(&mut stacked(\"4\")));
}",
        "Ok([Some(5), None])\n",
    ),
];

/// Programs that the compiler refuses, with their first error: message,
/// line and column. The bodies start on line 12, after `MY_ERROR`.
const ERRORS: &[(&str, &str, &str, usize, usize)] = &[
    (
        "a missing conversion",
        "#[parser]
pub fn f(input: &mut Gulm<&str>) -> Result<char, MyError> {
    let d = digit()?;
    Ok(d)
}",
        "the trait bound `MyError: From<gulm::Error>` is not satisfied",
        14,
        13,
    ),
    (
        // The documented misuse: more `From` impls than the one from
        // itself leave the target of `e.into()` open.
        "a `From` impl on the error type",
        "impl From<gulm::Error> for MyError {
    fn from(e: gulm::Error) -> Self {
        MyError(e.to_string(), Vec::new())
    }
}
#[parser]
pub fn f(input: &mut Gulm<&str>) -> Result<char, MyError> {
    let d = digit()?;
    Ok(d)
}",
        "type annotations needed",
        19,
        13,
    ),
    (
        "a second trait with an `into` in scope",
        "trait Other {
    fn into(self) -> gulm::Error;
}
impl Other for gulm::Error {
    fn into(self) -> gulm::Error {
        self
    }
}
#[parser]
pub fn f(input: &mut Gulm<&str>) -> gulm::Result<char> {
    let d = digit()?;
    Ok(d)
}",
        "multiple applicable items in scope",
        22,
        13,
    ),
    (
        // Every `?` of the body is converted, also one on an `Option`.
        "`?` on `Option` in a closure",
        "#[parser]
pub fn f(input: &mut Gulm<&str>) -> gulm::Result<u32> {
    let d = digit()?;
    let g = |c: char| -> Option<u32> { Some(c.to_digit(10)? + 1) };
    Ok(g(d).unwrap_or(0))
}",
        "no method named `map_err` found for enum `Option<T>` in the current scope",
        15,
        45,
    ),
];

#[test]
fn conversions_at_each_try_behave_as_the_programs_expect() {
    let threads: Vec<_> = RUNS
        .iter()
        .map(|&(what, body, expected)| {
            std::thread::spawn(move || {
                let src = format!("{MY_ERROR}{body}\n");
                (what, run(Source::Text(&src)), expected)
            })
        })
        .collect();
    for t in threads {
        let (what, got, expected) = t.join().expect("compilation thread");
        assert_eq!(got, expected, "{what}");
    }
}

#[test]
fn refused_conversions_report_their_first_error_at_the_operand() {
    let threads: Vec<_> = ERRORS
        .iter()
        .map(|&(what, body, message, line, col)| {
            std::thread::spawn(move || {
                let src = format!("{MY_ERROR}{body}\n");
                let out = compile(Source::Text(&src), CrateType::Lib);
                assert!(!out.success, "{what}: compiled");
                let first = out.errors().first().map(|d| (d.message.clone(), d.line, d.col, d.rendered.clone()));
                (what, first, (message, line, col))
            })
        })
        .collect();
    for t in threads {
        let (what, first, (message, line, col)) = t.join().expect("compilation thread");
        let (got, got_line, got_col, rendered) = first.unwrap_or_else(|| panic!("{what}: no error with a place"));
        assert_eq!((got.as_str(), got_line, got_col), (message, line, col), "{what}:\n{rendered}");
    }
}
