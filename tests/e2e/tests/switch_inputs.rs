//! Unusual `switch!` inputs through the real compiler: each gives a working
//! build or one error at the user's token.

use gulm_e2e::{compile, run, CrateType, Source};

/// A message with its help line, the help styled once by each encoding on
/// the way out of the grammar (one more from inside a call pattern).
fn with_help(message: &str, help: &str, layers: usize) -> String {
    let styled = format!("{}{help}{}", "\x1b[1;39m".repeat(layers), "\x1b[0m".repeat(layers));
    format!("{message}\n\x1b[1;34m= \x1b[0m\x1b[1;36mhelp\x1b[0m\x1b[39m: \x1b[0m{styled}")
}

const CFG_HELP: &str = "put the `#[cfg]` on the statement or item that holds the `switch!`";
const ATTR_HELP: &str = "doc comments are accepted, and ignored";

/// Arms of one `switch!`, each row on lines of its own; `at` marks the
/// error's token by a piece of text on the row's line `line` (from 0), or
/// `None` for a build without diagnostics.
struct Row {
    arms: &'static [&'static str],
    at: Option<(usize, &'static str, String)>,
}

#[test]
fn attributes_on_arms_give_one_error_at_their_token_or_build() {
    let cfg = |layers| with_help("`cfg` is not supported on `switch!` arms", CFG_HELP, layers);
    let rows = vec![
        Row { arms: &["#[cfg(feature = \"x\")] digit() => 1,", "_ => 0"], at: Some((0, "#[cfg", cfg(3))) },
        Row { arms: &["digit() => 1,", "#[cfg(not(unix))]", "_ => 0"], at: Some((1, "#[cfg", cfg(3))) },
        Row {
            arms: &["#[cfg_attr(unix, allow(unused))] digit() => 1,", "_ => 0"],
            at: Some((0, "#", with_help("`cfg_attr` is not supported on `switch!` arms", CFG_HELP, 3))),
        },
        Row {
            arms: &["#[allow(unused_parens)] digit() => (1),", "_ => 0"],
            at: Some((0, "#", with_help("attributes are not supported on `switch!` arms", ATTR_HELP, 3))),
        },
        Row { arms: &["digit() | #[cfg(unix)] alpha() => 1,", "_ => 0"], at: Some((0, "#", cfg(4))) },
        Row { arms: &["d @ #[cfg(unix)] digit() => d as u32,", "_ => 0"], at: Some((0, "#", cfg(4))) },
        Row {
            arms: &["digit() => 1,", "_ => 0,", "/// nothing after"],
            at: Some((2, "///", "doc comment is not followed by an arm".to_string())),
        },
        // Doc comments document the arms for the reader and are dropped.
        Row { arms: &["/// a digit", "/// of any kind", "digit() => 1,", "/// the rest", "_ => 0"], at: None },
        Row {
            arms: &["#[doc = \"a digit\"] d @ digit() if d > '4' => d as u32,", "#[doc = \"else\"] _ => 0,"],
            at: None,
        },
    ];

    // Each row in a function of its own; a row's error is the first and
    // only one at its place.
    let mut src = String::from("use gulm::{alpha, digit, parser, switch, Gulm, Result};\n");
    let mut expected = Vec::new();
    let mut clean = String::from("use gulm::{digit, parser, switch, Gulm, Result};\n");
    for (i, row) in rows.iter().enumerate() {
        let target = if row.at.is_some() { &mut src } else { &mut clean };
        *target += &format!("#[parser]\npub fn row_{i}(input: &mut Gulm<&str>) -> Result<u32> {{\n    Ok(switch! {{\n");
        let first_line = target.lines().count() + 1;
        for arm in row.arms {
            *target += &format!("        {arm}\n");
        }
        *target += "    })\n}\n";
        if let Some((line, piece, message)) = &row.at {
            let col = 9 + row.arms[*line].find(piece).expect("marker in arm");
            expected.push((first_line + line, col, message.clone()));
        }
    }

    let out = compile(Source::Text(&src), CrateType::Lib);
    assert!(!out.success);
    let got: Vec<(usize, usize, String)> = out.errors().iter().map(|d| (d.line, d.col, d.message.clone())).collect();
    assert_eq!(got, expected, "\n{src}\n{}", out.rendered());

    let out = compile(Source::Text(&clean), CrateType::Lib);
    assert!(out.success && out.diagnostics.is_empty(), "\n{clean}\n{}", out.rendered());
}

/// A thousand arms, a few of every shape: the chain nests no deeper than
/// one written by hand, so the compiler reads it with its default stack, and
/// the first arm that matches is taken.
#[test]
fn a_switch_of_a_thousand_arms_builds_and_runs() {
    let mut arms = String::new();
    for i in 0..1000 {
        let shape = if i % 100 == 0 { i / 100 % 3 } else { 0 };
        arms += &match shape {
            0 => format!("        tag(\"k{i};\") => {i},\n"),
            1 => format!("        x @ tag(\"k{i};\") | x @ tag(\"a{i};\") => x.len() as u32 * 10_000 + {i},\n"),
            _ => format!("        x @ tag(\"k{i};\") if x.len() > 1 => x.len() as u32 * 100_000 + {i},\n        _ if false => 0,\n"),
        };
    }
    let src = format!(
        r#"use gulm::{{parser, switch, tag, Gulm, Result}};

#[parser]
fn pick(input: &mut Gulm<&str>) -> Result<u32> {{
    Ok(switch! {{
{arms}        _ => u32::MAX,
    }})
}}

fn main() {{
    for text in ["k0;", "k100;", "a100;", "k200;", "k500;x", "k999;", "k1000;", ""] {{
        let mut input = Gulm::new(text);
        println!("{{}}: {{:?}}, rest {{:?}}", text, pick(&mut input), input.rest());
    }}
}}
"#
    );
    let expected = r#"k0;: Ok(0), rest ""
k100;: Ok(50100), rest ""
a100;: Ok(50100), rest ""
k200;: Ok(500200), rest ""
k500;x: Ok(500500), rest "x"
k999;: Ok(999), rest ""
k1000;: Ok(4294967295), rest "k1000;"
: Ok(4294967295), rest ""
"#;
    assert_eq!(run(Source::Text(&src)), expected);
}
