//! `switch!` through the real compiler: its grammar errors as the user sees
//! them, and what the expansion does at run time.

use gulm_e2e::{compile, fixture, run, CrateType, Source};

/// The line that stands for a note at the user's end: a tagged note line
/// whose message is styled once by each encoding on its way out (the arm
/// list, the whole body, the emission).
fn note(message: &str) -> String {
    let styled = format!("\x1b[1;39m\x1b[1;39m\x1b[1;39m{message}\x1b[0m\x1b[0m\x1b[0m");
    format!("\x1b[1;34m[\x1b[0m\x1b[1;32mnote\x1b[0m\x1b[1;34m] \x1b[0m{styled}")
}

/// Where an expected error goes: on the first occurrence of a piece of the
/// arms, or on the whole invocation.
#[derive(Clone, Copy)]
enum At {
    Text(&'static str),
    Invocation,
}

struct Case {
    /// Whether the switch stands in a `#[parser]` function (which gives it
    /// its context) or in a plain one.
    in_parser: bool,
    arms: &'static str,
    /// (place, message); `None` leaves the wording to the syntax reader.
    errors: Vec<(At, Option<String>)>,
}

fn case(in_parser: bool, arms: &'static str, errors: Vec<(At, Option<&str>)>) -> Case {
    Case { in_parser, arms, errors: errors.into_iter().map(|(a, m)| (a, m.map(str::to_string))).collect() }
}

#[test]
fn grammar_errors_reach_the_user_at_their_place() {
    use At::*;
    let no_context = |message: &str| {
        let help = "`switch!` gets its input from the `#[parser]` function it stands in, which passes it to none \
                    inside a closure given to a call under `?`: put the `switch!` in a `#[parser]` function of its \
                    own and call that";
        format!("{message}\n\x1b[1;34m= \x1b[0m\x1b[1;36mhelp\x1b[0m\x1b[39m: \x1b[0m\x1b[1;39m\x1b[1;39m{help}\x1b[0m\x1b[0m")
    };
    let empty_outside = no_context("unexpected end of input, expected square brackets");
    let arm_outside = no_context("expected square brackets");
    let unguarded = Some("unguarded `_` can only appear as the last case");
    let declared_here = note("declared here");
    let cases = vec![
        case(true, "", vec![(Invocation, Some("unexpected end of input, switch cannot be empty"))]),
        case(true, ",", vec![(Text(","), None)]),
        case(true, "_ => 1, gulm::digit() => 2", vec![(Text("_"), unguarded)]),
        case(true, "gulm::digit() => 1, _ => 2, _ => 3, _ => 4", vec![(Text("_"), unguarded)]),
        case(true, "gulm::digit() => { 1 } gulm::alpha() => 2", vec![(Text("gulm::alpha"), Some("expected `,`"))]),
        case(true, "gulm::digit => 1", vec![(Text("=>"), Some("expected parentheses"))]),
        case(true, "gulm::digit() 1", vec![(Text("1"), Some("expected `=>`"))]),
        case(
            true,
            "x@gulm::digit() | gulm::alpha() => x",
            vec![
                (Text("gulm::alpha"), Some("expected capture name due to previous declaration")),
                (Text("x"), Some(&declared_here)),
            ],
        ),
        case(
            true,
            "x@gulm::digit() | y@gulm::alpha() => x",
            vec![(Text("y@"), Some("captured name differs from declaration")), (Text("x"), Some(&declared_here))],
        ),
        case(
            true,
            "gulm::digit() | y@gulm::alpha() => y",
            vec![(Text("y@"), Some("captured name differs from declaration"))],
        ),
        case(true, "_ | gulm::digit() => 1", vec![(Text("|"), Some("expected `=>`"))]),
        case(true, "gulm::digit() | => 1", vec![(Text("=>"), None)]),
        case(true, "self@gulm::digit() => 1", vec![(Text("@"), Some("expected parentheses"))]),
        // Without `#[parser]` there is no context.
        case(false, "", vec![(Invocation, Some(&empty_outside))]),
        case(false, "d@gulm::digit() => d, _ => '0'", vec![(Text("d@"), Some(&arm_outside))]),
        // A context written by hand.
        case(false, "[info; input; m; T;] _ => 1", vec![(Text(";]"), Some("unexpected token, expected `]`"))]),
        case(false, "[info; input; m; T;] gulm::digit => 1", vec![(Text("=>"), Some("expected parentheses"))]),
        case(
            false,
            "[self; input; m; T] _ => 1",
            vec![(Text("self"), Some("expected identifier, found keyword `self`"))],
        ),
        case(false, "[info input; m; T] _ => 1", vec![(Text("input"), Some("expected `;`"))]),
        case(false, "[info; input; m]", vec![(Text("]"), Some("expected `;`"))]),
        case(false, "[info; input; m; T]", vec![(Invocation, Some("unexpected end of input, switch cannot be empty"))]),
    ];

    // One program holds every case, each switch in a function of its own,
    // its arms alone on a line. The switch stands where a `u32` is wanted,
    // so that a block of any type but the error's would draw an error more.
    const INVOCATION: &str = "    let _: u32 = gulm::switch! {";
    let invocation_col = INVOCATION.find("gulm").unwrap() + 1;
    let mut src = String::from("use gulm::Gulm;\n");
    let mut expected: Vec<(usize, usize, Option<String>)> = Vec::new();
    for (i, c) in cases.iter().enumerate() {
        if c.in_parser {
            src += &format!("#[gulm::parser]\npub fn case_{i}(input: &mut Gulm<&str>) -> gulm::Result<()> {{\n");
        } else {
            src += &format!("pub fn case_{i}(input: &mut Gulm<&str>) -> gulm::Result<()> {{\n    let _ = &input;\n");
        }
        let invocation_line = src.lines().count() + 1;
        src += &format!("{INVOCATION}\n");
        let arms_line = src.lines().count() + 1;
        src += &format!("{}\n    }};\n    Ok(())\n}}\n", c.arms);
        for (at, message) in &c.errors {
            let (line, col) = match at {
                At::Invocation => (invocation_line, invocation_col),
                At::Text(t) => (arms_line, c.arms.find(t).expect("marker in arms") + 1),
            };
            expected.push((line, col, message.clone()));
        }
    }

    let out = compile(Source::Text(&src), CrateType::Lib);
    assert!(!out.success);
    let mut got: Vec<(usize, usize, String)> =
        out.errors().iter().map(|d| (d.line, d.col, d.message.clone())).collect();
    got.sort();
    expected.sort();
    let places = |v: &[(usize, usize, String)]| v.iter().map(|(l, c, _)| (*l, *c)).collect::<Vec<_>>();
    assert_eq!(
        places(&got),
        expected.iter().map(|(l, c, _)| (*l, *c)).collect::<Vec<_>>(),
        "\n{src}\n{}",
        out.rendered()
    );
    for ((line, col, message), (_, _, want)) in got.iter().zip(&expected) {
        if let Some(want) = want {
            assert_eq!(message, want, "at {line}:{col}\n{}", out.rendered());
        }
    }
}

#[test]
fn accepted_bodies_compile_cleanly() {
    let src = r#"
use gulm::{digit, parser, switch, tag, Gulm, Result};

#[parser]
pub fn all_forms(input: &mut Gulm<&str>, limit: char) -> Result<u32> {
    Ok(switch! {
        _ if limit == 'z' => 0,
        digit() => 1,
        x@tag("a") | x@tag("b",) => x.len() as u32,
        d@digit() if d > limit => d as u32,
        d@gulm::digit() if d == S { c: '1' }.c => d as u32 + 1,
        r#x@::gulm::alpha() => r#x as u32,
        _ => 4,
    })
}

#[parser]
pub fn trailing(input: &mut Gulm<&str>) -> Result<()> {
    switch! { digit() => {}, _ => {}, };
    Ok(())
}

pub struct S { pub c: char }
"#;
    let out = compile(Source::Text(src), CrateType::Lib);
    assert!(out.success, "{}", out.rendered());
    assert!(out.diagnostics.is_empty(), "unexpected diagnostics:\n{}", out.rendered());
}

#[test]
fn arms_are_tried_in_order_with_the_input() {
    let out = run(Source::File(&fixture("switch_behaviour.rs")));
    let expected = r#"classify("7") = "digit 7", rest ""
classify("x") = "alpha x", rest ""
classify("-") = "any -", rest ""
classify("") = "end", rest ""
long_first("ab") = "ab", rest ""
short_first("ab") = "a", rest "b"
long_first("a") = "a", rest ""
alternatives("") = "second", rest ""
log: first:false second:false
guarded("7") = "big 7", rest ""
guarded("38") = "small 8", rest ""
wild_first("1") = "flag", rest "1"
wild_first("1") = "digit", rest ""
wild_first("x") = "not flag", rest "x"
no_match("-") = 0, rest "-"
no_match("5") = 1, rest ""
no_match("a") = 10, rest ""
flags(true, true) = Ok("c"): a:false b:false c:false arm:true, after:true
flags(false, true) = Ok("none"): a:false b:false c:false wild:true, after:true
flags(true, false) = Ok("c"): a:false b:false c:false arm:false, after:false
after_failure("1x") failed: 1:2: digit: expected digit, found `x`
after_failure_rewind("1x") = "then 1", rest "x"
after_failure("12") = "pair ('1', '2')", rest ""
nested("1a") = "1a", rest ""
nested("12") = "1 alone", rest "2"
nested("a") = "none", rest "a"
arm_rewritten("(7)") = "paren 7 at 1:4", rest ""
arm_rewritten("(x)") failed: 1:2: digit: expected digit, found `x`
arm_rewritten("7") = "none", rest "7"
"#;
    assert_eq!(out, expected);
}
