//! Unusual and mistaken inputs through the real compiler: each one builds,
//! or gives exactly one error, at the user's token. The function that an
//! error is about stays defined with its signature, so a caller of it (each
//! program has one) adds nothing to the error.

use gulm_e2e::{compile, CrateType, Source};

/// What a case gives: a build without a word, or exactly this error
/// (line, column, message) and no other diagnostic.
#[derive(Clone, Copy, Debug)]
enum Expect {
    Builds,
    Error(usize, usize, &'static str),
}
use Expect::{Builds, Error};

const PRELUDE: &str = "#![allow(unused)]\nuse gulm::{digit, parse_error, parser, Gulm, Result};\n";

/// (what, program after the prelude, expectation). The program starts on
/// line 3.
const CASES: &[(&str, &str, Expect)] = &[
    // Bodies whose value diverges.
    ("`todo!()`", "#[parser]\nfn f(input: &mut Gulm<&str>) -> Result<char> {\n    todo!()\n}", Builds),
    ("`unimplemented!()` after a statement", "#[parser]\nfn f(input: &mut Gulm<&str>) -> Result<char> {\n    let _ = digit()?;\n    unimplemented!()\n}", Builds),
    ("`panic!(…)`", "#[parser]\nfn f(input: &mut Gulm<&str>) -> Result<char> { panic!(\"no {}\", 1) }", Builds),
    ("`loop {}` without `break`", "#[parser]\nfn f(input: &mut Gulm<&str>) -> Result<char> {\n    loop {\n        if digit()? == '0' {\n            return Ok('0');\n        }\n    }\n}", Builds),
    ("`return Ok(2)` as the tail", "#[parser]\nfn f(input: &mut Gulm<&str>) -> Result<u32> {\n    let _ = digit()?;\n    return Ok(2)\n}", Builds),
    ("`parse_error!(…)` alone", "#[parser]\nfn f(input: &mut Gulm<&str>) -> Result<u32> { parse_error!(\"not yet\") }", Builds),
    ("`todo!();` as the last statement", "#[parser]\nfn f(input: &mut Gulm<&str>) -> Result<u32> {\n    let _ = digit()?;\n    todo!();\n}", Builds),
    (
        "a body of type `()`",
        "#[parser]\nfn f(input: &mut Gulm<&str>) -> Result<char> {\n    let _ = digit()?;\n}",
        Error(6, 1, "the body of a parser function gives `()`, not a `Result`"),
    ),
    (
        "a `match` whose arms all return, with a `;`",
        "#[parser]\nfn f(input: &mut Gulm<&str>) -> Result<char> {\n    match digit()? {\n        d => return Ok(d),\n    };\n}",
        Builds,
    ),
    (
        "a `loop` that breaks",
        "#[parser]\nfn f(input: &mut Gulm<&str>) -> Result<char> {\n    loop { break; }\n}",
        Error(5, 5, "the body of a parser function gives `()`, not a `Result`"),
    ),
    // `impl Trait` in the return type.
    (
        "`Result<impl Iterator<Item = u32>>`",
        "#[parser]\nfn f(input: &mut Gulm<&str>) -> Result<impl Iterator<Item = u32>> {\n    let d = digit()?;\n    Ok(d.to_digit(10).into_iter())\n}\nfn g(input: &mut Gulm<&str>) -> u32 { f(input).map(|i| i.sum()).unwrap_or(0) }",
        Builds,
    ),
    // A body that does not read: the compiler's error alone.
    (
        "a syntax error in the body",
        "#[parser]\npub fn f(input: &mut Gulm<&str>) -> Result<char> {\n    let x = ;\n    digit()\n}\npub fn g(input: &mut Gulm<&str>) -> Result<char> { f(input) }",
        Error(5, 13, "expected expression, found `;`"),
    ),
    // The plug-in's own errors, with a caller of the function.
    (
        "`.await` in an `async fn`",
        "#[parser]\npub async fn f(input: &mut Gulm<&str>) -> Result<u32> {\n    let n = async { 1 }.await;\n    Ok(n)\n}\npub async fn g(input: &mut Gulm<&str>) -> Result<u32> { f(input).await }",
        Error(5, 25, "`.await` cannot be used in a `parser` function: the body runs in a closure, which is not `async`"),
    ),
    (
        "`const fn`",
        "#[parser]\npub const fn f(input: &mut Gulm<&str>) -> Result<char> {\n    digit()\n}\npub fn g(input: &mut Gulm<&str>) -> Result<char> { f(input) }",
        Error(4, 5, "a `parser` function cannot be `const`: its wrapper calls functions that are not `const`"),
    ),
    (
        "the attribute twice (and the function works)",
        "#[parser]\n#[parser]\npub fn f(input: &mut Gulm<&str>) -> Result<char> {\n    Ok(digit()?)\n}\npub fn g(input: &mut Gulm<&str>) -> Result<char> { f(input) }",
        Error(4, 1, "the `parser` attribute is applied more than once"),
    ),
    (
        "a repeated argument",
        "#[parser(rewind, rewind)]\npub fn f(input: &mut Gulm<&str>) -> Result<char> {\n    Ok(digit()?)\n}\npub fn g(input: &mut Gulm<&str>) -> Result<char> { f(input) }",
        Error(3, 18, "repeated attribute argument `rewind`"),
    ),
    (
        "no return type",
        "#[parser]\npub fn f(input: &mut Gulm<&str>) {\n    digit()?;\n}\npub fn g(input: &mut Gulm<&str>) { f(input) }",
        Error(4, 5, "parse function requires return type"),
    ),
    (
        "no input",
        "#[parser]\npub fn f() -> Result<impl Iterator<Item = u8>> {\n    Ok(digit()?)\n}\npub fn g() -> usize { f().map(|i| i.count()).unwrap_or(0) }",
        Error(4, 9, "parsing functions require at least one input"),
    ),
    (
        "no body",
        "pub trait T {\n    #[parser]\n    fn f(input: &mut Gulm<&str>) -> Result<char>;\n}",
        Error(5, 49, "a `parser` function needs a body"),
    ),
    (
        "not a function",
        "#[parser]\npub struct S(u8);\npub fn g() -> S { S(1) }",
        Error(4, 1, "`parser` attribute only supports functions"),
    ),
];

/// An unknown argument is left out and the others applied: the function
/// rewinds, as the program's output shows.
#[test]
fn an_unknown_argument_is_left_out_and_the_rest_applied() {
    let src = format!(
        "{PRELUDE}#[parser(rewind, foo)]\nfn pair(input: &mut Gulm<&str>) -> Result<(char, char)> {{\n    Ok((digit()?, digit()?))\n}}\n\
         fn main() {{ let mut i = Gulm::new(\"1x\"); let _ = pair(&mut i); println!(\"{{}}\", i.rest()); }}\n"
    );
    let out = compile(Source::Text(&src), CrateType::Bin);
    let errors: Vec<_> =
        out.errors().iter().map(|d| (d.line, d.col, d.message.lines().next().unwrap_or("").to_string())).collect();
    assert_eq!(errors, [(3, 18, "unknown attribute argument `foo`".to_string())], "{}", out.rendered());
    // Without the unknown argument the same program runs and rewinds.
    let output = gulm_e2e::run(Source::Text(&src.replace(", foo", "")));
    assert_eq!(output, "1x\n");
}

/// A `;` after the body's value is the compiler's error as by hand: one
/// "mismatched types" at the closing brace, with the help to remove the
/// `;` rather than advice to wrap a value that is already a `Result`.
#[test]
fn a_semicolon_after_the_value_is_reported_with_the_help_to_remove_it() {
    let src = format!("{PRELUDE}#[parser]\nfn f(input: &mut Gulm<&str>) -> Result<char> {{\n    Ok(digit()?);\n}}\n");
    let out = compile(Source::Text(&src), CrateType::Lib);
    let errors: Vec<_> = out.errors().iter().map(|d| (d.line, d.col, d.message.clone())).collect();
    assert_eq!(errors, [(6, 1, "mismatched types".to_string())], "{}", out.rendered());
    assert!(out.rendered().contains("remove this semicolon"), "{}", out.rendered());
    assert!(!out.rendered().contains("wrap the value"), "{}", out.rendered());
}

#[test]
fn unusual_inputs_build_or_give_one_error_at_the_users_token() {
    let threads: Vec<_> = CASES
        .iter()
        .map(|&(what, program, expect)| {
            std::thread::spawn(move || {
                let src = format!("{PRELUDE}{program}\n");
                let out = compile(Source::Text(&src), CrateType::Lib);
                let diagnostics: Vec<(String, usize, usize, String)> = out
                    .diagnostics
                    .iter()
                    .filter(|d| d.line > 0)
                    .map(|d| (d.level.clone(), d.line, d.col, d.message.clone()))
                    .collect();
                (what, src, expect, out.success, diagnostics, out.rendered())
            })
        })
        .collect();
    let mut failures = Vec::new();
    for t in threads {
        let (what, src, expect, success, diagnostics, rendered) = t.join().expect("compilation thread");
        let ok = match expect {
            Builds => success && diagnostics.is_empty(),
            Error(line, col, message) => {
                !success && diagnostics == [("error".to_string(), line, col, message.to_string())]
            }
        };
        if !ok {
            failures.push(format!("{what}: expected {expect:?}, got {diagnostics:?}\n{src}\n{rendered}"));
        }
    }
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}
