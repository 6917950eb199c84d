//! Mistakes in the body of a parser function, reported where the user made
//! them: each body is compiled as a `#[parser]` function and as its twin
//! written by hand, and the compiler's first error stands on the same line
//! in both.

use gulm_e2e::{compile, CrateType, Diag, Source};

/// In a body, `IN` stands for the input argument: nothing in the
/// `#[parser]` function (the attribute passes it), `input` in the twin.
const MISTAKES: &[(&str, &str)] = &[
    ("wrong tail type", "let _ = digit(IN)?;\nOk('x')"),
    ("wrong `return` type", "if digit(IN)? == '1' {\n    return Ok(\"big\");\n}\nOk(1)"),
    ("different `if` arm types", "let v = if digit(IN)? == '1' { 1u32 } else { \"two\" };\nOk(v)"),
    ("different `match` arm types", "let v = match digit(IN)? {\n    '1' => 1u32,\n    _ => 'c',\n};\nOk(v)"),
    ("wrong argument", "let d = digit(IN)?;\nOk(d.to_digit(\"10\").unwrap())"),
    ("unknown method", "let d = digit(IN)?;\nOk(d.to_number())"),
    (
        "borrowed value does not live long enough",
        "let r: &String;\n{\n    let s = digit(IN)?.to_string();\n    r = &s;\n}\nOk(r.len() as u32)",
    ),
    ("use after move", "let s = digit(IN)?.to_string();\nlet t = s;\nOk((s.len() + t.len()) as u32)"),
    ("wrong closure argument", "let f = |c: char| c as u32;\nlet _ = digit(IN)?;\nOk(f(\"x\"))"),
    ("missing `Ok`", "let d = digit(IN)?;\nd.to_digit(10).unwrap()"),
    ("missing `Ok` in a body that is one expression", "\n\ndigit(IN)?.to_digit(10).unwrap()"),
    ("missing `Ok` after a `switch!`", "let d = SWITCH;\nd as u32"),
    ("`?` on a value that is no result", "let d = digit(IN)?;\nlet n = d.to_digit(10)?;\nOk(n)"),
];

/// The program of one body: a function whose body starts on line 3, in
/// either form.
fn program(body: &str, attribute: bool) -> String {
    let (input, switch) = if attribute {
        ("", "switch! { d @ digit() => d, _ => '0' }")
    } else {
        ("input", "match digit(input) { Ok(d) => d, Err(_) => '0' }")
    };
    let body = body.replace("(IN)", &format!("({input})")).replace("SWITCH", switch);
    format!(
        "use gulm::{{digit, parser, switch, Gulm, Result}};\n{}pub fn f(input: &mut Gulm<&str>) -> Result<u32> {{\n{body}\n}}\n",
        if attribute { "#[parser] " } else { "" }
    )
}

/// The first error of a compilation, which must fail.
fn first_error(src: &str) -> Diag {
    let out = compile(Source::Text(src), CrateType::Lib);
    assert!(!out.success, "compiled:\n{src}");
    let errors = out.errors();
    assert!(!errors.is_empty(), "no error with a place:\n{}", out.rendered());
    errors[0].clone()
}

#[test]
fn body_mistakes_are_reported_where_the_hand_written_twin_reports_them() {
    let threads: Vec<_> = MISTAKES
        .iter()
        .map(|&(what, body)| {
            std::thread::spawn(move || {
                let ours = program(body, true);
                let twin = program(body, false);
                (what, ours.clone(), first_error(&ours), first_error(&twin))
            })
        })
        .collect();
    for t in threads {
        let (what, src, ours, twin) = t.join().expect("compilation thread");
        assert!(ours.line >= 3, "{what}: reported before the body, at line {}\n{src}\n{}", ours.line, ours.rendered);
        // The line, not the column: a value of the wrong type is reported
        // at its first token, where its conversion stands, while the twin's
        // error may point into it.
        assert_eq!(ours.line, twin.line, "{what}:\n{src}\nours:\n{}\ntwin:\n{}", ours.rendered, twin.rendered);
    }
}
