//! When a `switch!` arm that read input fails, the switch ends with that
//! failure: programs built with the real compiler and run, their output
//! checked whole.

use gulm_e2e::{run, Source};

/// What every program starts with: the imports and `show`, which prints
/// what a parser made of a text, or its error, and what was left.
const PRELUDE: &str = r#"
#![allow(dead_code, unused_imports)]
use gulm::{any, char_, cut, digit, integer, parse_error, parse_expected, parse_position, parser, switch, tag,
           take_while1, Gulm, Result};

fn show<T: std::fmt::Debug>(text: &str, f: impl FnOnce(&mut Gulm<&str>) -> Result<T>) {
    let mut input = Gulm::new(text);
    match f(&mut input) {
        Ok(v) => println!("{text:?} = {v:?}, rest {:?}", input.rest()),
        Err(e) => println!("{text:?} failed: {e}, rest {:?}", input.rest()),
    }
}

#[parser]
fn number(input: &mut Gulm<&str>) -> Result<u32> {
    Ok(integer()?)
}

#[parser]
fn name(input: &mut Gulm<&str>) -> Result<String> {
    Ok(take_while1(|c: char| c.is_ascii_lowercase(), "name")?.to_string())
}

#[derive(Debug)]
enum Stmt {
    Let(String),
    Expr(u32),
    Empty,
}

/// `let NAME`, committed to once `let ` is read.
#[parser]
fn let_stmt(input: &mut Gulm<&str>) -> Result<Stmt> {
    tag("let ")?;
    Ok(Stmt::Let(cut(name)?))
}
"#;

/// (what it shows, the program's items, the body of `main`, its output)
const ROWS: &[(&str, &str, &str, &str)] = &[
    (
        "an escape that fails after its backslash ends the string with its error",
        r##"
#[parser]
fn escape(input: &mut Gulm<&str>) -> Result<char> {
    char_('\\')?;
    let at = parse_position!();
    match any()? {
        'n' => Ok('\n'),
        c @ ('\\' | '"') => Ok(c),
        c => parse_error!(at at, "unknown escape `\\{c}`"),
    }
}

#[parser]
fn string(input: &mut Gulm<&str>) -> Result<String> {
    char_('"')?;
    let mut s = String::new();
    loop {
        switch! {
            char_('"') => break,
            c @ escape() => s.push(c),
            c @ any() => s.push(c),
            _ => parse_expected!(),
        }
    }
    Ok(s)
}
"##,
        r##"show(r#""C:\qdir""#, string); show(r#""a\"b\\n""#, string); show(r#""open"#, string);"##,
        r##""\"C:\\qdir\"" failed: 1:5: escape: unknown escape `\q`, rest "dir\""
"\"a\\\"b\\\\n\"" = "a\"b\\n", rest ""
"\"open" failed: 1:6: string: expected `"`, `\` or any character, found end of input, rest ""
"##,
    ),
    (
        "a failure after `cut` ends a switch without a `_` arm",
        r##"
#[parser]
fn statement(input: &mut Gulm<&str>, out: &mut Vec<Stmt>) -> Result<()> {
    switch! {
        s @ let_stmt() => out.push(s),
        n @ number() => out.push(Stmt::Expr(n)),
    }
    Ok(())
}

fn statements(input: &mut Gulm<&str>) -> Result<Vec<Stmt>> {
    let mut out = Vec::new();
    statement(input, &mut out)?;
    Ok(out)
}
"##,
        r##"show("let 9", statements); show("let x", statements); show("9", statements); show("x", statements);"##,
        r##""let 9" failed: 1:5: take_while1: expected name, found `9`, rest "9"
"let x" = [Let("x")], rest ""
"9" = [Expr(9)], rest ""
"x" = [], rest "x"
"##,
    ),
    (
        "a failure after `cut` ends the switch before its `_` arm",
        r##"
#[parser]
fn statement(input: &mut Gulm<&str>) -> Result<Stmt> {
    Ok(switch! {
        s @ let_stmt() => s,
        _ => Stmt::Empty,
    })
}
"##,
        r##"show("let 9", statement); show("let x", statement); show("9", statement);"##,
        r##""let 9" failed: 1:5: take_while1: expected name, found `9`, rest "9"
"let x" = Let("x"), rest ""
"9" = Empty, rest "9"
"##,
    ),
    (
        "an arm that fails without consuming lets the next arm match",
        r##"
#[parser]
fn token(input: &mut Gulm<&str>) -> Result<String> {
    Ok(switch! {
        n @ number() => format!("number {n}"),
        w @ name() => format!("name {w}"),
        _ => parse_expected!(),
    })
}
"##,
        r##"show("abc", token); show("42", token); show("-", token);"##,
        r##""abc" = "name abc", rest ""
"42" = "number 42", rest ""
"-" failed: 1:1: token: expected integer or name, found `-`, rest "-"
"##,
    ),
    (
        "an arm declared `rewind` fails where it started and falls through; without it, it ends the switch",
        r##"
#[parser(rewind)]
fn pair(input: &mut Gulm<&str>) -> Result<(char, char)> {
    Ok((digit()?, digit()?))
}

#[parser]
fn two(input: &mut Gulm<&str>) -> Result<(char, char)> {
    Ok((digit()?, digit()?))
}

#[parser]
fn rewound(input: &mut Gulm<&str>) -> Result<String> {
    Ok(switch! {
        p @ pair() => format!("pair {p:?}"),
        c @ any() => format!("one {c}"),
        _ => parse_expected!(),
    })
}

#[parser]
fn committed(input: &mut Gulm<&str>) -> Result<String> {
    Ok(switch! {
        p @ two() => format!("pair {p:?}"),
        c @ any() => format!("one {c}"),
        _ => parse_expected!(),
    })
}
"##,
        r##"show("1x", rewound); show("12", rewound); show("1x", committed);"##,
        r##""1x" = "one 1", rest "x"
"12" = "pair ('1', '2')", rest ""
"1x" failed: 1:2: digit: expected digit, found `x`, rest "x"
"##,
    ),
    (
        "an arm with an error type of its own ends the switch as well",
        r##"
#[derive(Debug)]
struct Mine(String);

impl Into<Mine> for gulm::Error {
    fn into(self) -> Mine {
        Mine(format!("at {}", self.position))
    }
}

impl Mine {
    fn push_info(&mut self, _info: gulm::ParserInfo, _span: gulm::Span) {}
}

#[parser]
fn two(input: &mut Gulm<&str>) -> core::result::Result<(char, char), Mine> {
    Ok((digit()?, digit()?))
}

#[parser]
fn pick(input: &mut Gulm<&str>) -> core::result::Result<String, Mine> {
    Ok(switch! {
        p @ two() => format!("pair {p:?}"),
        c @ any() => format!("one {c}"),
        _ => "none".to_string(),
    })
}
"##,
        r##"for text in ["12", "1x", "x", ""] {
    let mut input = Gulm::new(text);
    println!("{text:?}: {:?}, rest {:?}", pick(&mut input), input.rest());
}"##,
        r##""12": Ok("pair ('1', '2')"), rest ""
"1x": Err(Mine("at 1:2")), rest "x"
"x": Ok("one x"), rest ""
"": Ok("none"), rest ""
"##,
    ),
    (
        "following a pointer past the end of the bytes fails with the offset, and a cycle of pointers ends",
        r##"
/// A name as DNS writes it: labels with their lengths, ending in an empty
/// one or in a pointer to where the name goes on.
#[parser]
fn dns_name(input: &mut Gulm<&[u8]>) -> Result<Vec<String>> {
    let mut labels = Vec::new();
    let mut jumps = 0;
    loop {
        let len = gulm::bytes::u8()?;
        if len == 0 {
            return Ok(labels);
        }
        if len & 0xc0 == 0xc0 {
            let low = gulm::bytes::u8()?;
            jumps += 1;
            if jumps > 8 {
                parse_error!("too many pointers");
            }
            let target = usize::from(len & 0x3f) << 8 | usize::from(low);
            input.seek(target)?;
            continue;
        }
        let label = gulm::bytes::take(usize::from(len))?;
        labels.push(String::from_utf8_lossy(label).into_owned());
    }
}

fn at(data: &[u8], offset: usize) {
    let mut input = Gulm::new(data);
    input.seek(offset).unwrap();
    match dns_name(&mut input) {
        Ok(labels) => println!("{offset}: {labels:?}"),
        Err(e) => println!("{offset} failed: {e}"),
    }
}
"##,
        r##"let data = b"\x03www\x07example\x00\xc0\x04\x03abc\xc0\x50\xc0\x15";
at(data, 0); at(data, 13); at(data, 15); at(data, 21);"##,
        r##"0: ["www", "example"]
13: ["example"]
15 failed: byte 21: seek: offset 80 is past the end of the input (23 bytes)
21 failed: byte 23: dns_name: too many pointers
"##,
    ),
];

#[test]
fn a_failure_that_read_input_ends_the_switch() {
    for (what, items, main, expected) in ROWS {
        let program = format!("{PRELUDE}\n{items}\nfn main() {{\n{main}\n}}\n");
        let out = run(Source::Text(&program));
        assert_eq!(out, *expected, "{what}");
    }
}
