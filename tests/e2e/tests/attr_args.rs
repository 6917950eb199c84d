//! The arguments of `#[parser(…)]` through the real compiler.

use gulm_e2e::{compile, fixture, CrateType, Source};

const HELP: &str = "\x1b[1;34m= \x1b[0m\x1b[1;36mhelp\x1b[0m\x1b[39m: \x1b[0m\x1b[1;39m\x1b[1;39msupported arguments are: `rewind`, `peek`\x1b[0m\x1b[0m";

fn unknown(word: &str) -> String {
    format!("unknown attribute argument `{word}`\n{HELP}")
}

#[test]
fn accepted_argument_lists_compile_cleanly() {
    let out = compile(Source::File(&fixture("attr_args_valid.rs")), CrateType::Lib);
    assert!(out.success, "{}", out.rendered());
    assert!(out.diagnostics.is_empty(), "unexpected diagnostics:\n{}", out.rendered());
}

#[test]
fn rejected_argument_lists_report_at_the_offending_token() {
    // (arguments, the token the error points at, message)
    let cases: Vec<(&str, &str, String)> = vec![
        ("foo", "foo", unknown("foo")),
        ("Rewind", "Rewind", unknown("Rewind")),
        ("r#rewind", "r#rewind", unknown("r#rewind")),
        ("foo, bar", "foo", unknown("foo")),
        ("rewind, peek, Peek", "Peek", unknown("Peek")),
        ("rewind peek", "peek", "expected `,`".into()),
        ("rewind = true", "=", "expected `,`".into()),
        ("\"rewind\"", "\"rewind\"", "expected identifier".into()),
        ("crate", "crate", "expected identifier, found keyword `crate`".into()),
        ("_", "_", "expected identifier, found keyword `_`".into()),
        (", rewind", ",", "expected identifier".into()),
        ("rewind,,", ",,", "expected identifier".into()),
        ("(rewind)", "(", "expected identifier".into()),
        ("peek, peek", " peek", "repeated attribute argument `peek`".into()),
        ("rewind, peek, rewind", " rewind", "repeated attribute argument `rewind`".into()),
    ];
    // One program holds every case. A child module uses each function: the
    // function stands beside its error, so the use resolves and type-checks,
    // and the compiler reports nothing else. (Inside the module where a
    // macro failed, the compiler would keep quiet about names that the macro
    // might have defined; a child module does not.)
    let prefix = "#[gulm::parser(";
    let mut src = String::from("use gulm::Gulm;\n");
    let mut uses = Vec::new();
    let mut expected = Vec::new();
    for (i, (args, at, message)) in cases.iter().enumerate() {
        let line = src.lines().count() + 1;
        let col = prefix.len() + args.rfind(at).expect("marker in arguments") + 1;
        // `,,`: the error is at the second comma.
        let col = if *at == ",," || at.starts_with(' ') { col + 1 } else { col };
        src += &format!("{prefix}{args})]\n");
        src += &format!("pub fn case_{i}(input: &mut Gulm<&str>) -> gulm::Result<char> {{ gulm::digit(input) }}\n");
        expected.push((line, col, message.clone()));
        // Every unknown argument is reported.
        if *args == "foo, bar" {
            expected.push((line, prefix.len() + args.find("bar").unwrap() + 1, unknown("bar")));
        }
        uses.push(format!("    pub fn use_{i}(input: &mut gulm::Gulm<&str>) {{ let _ = super::case_{i}(input); }}"));
    }
    src += "mod uses {\n";
    for u in &uses {
        src += u;
        src += "\n";
    }
    src += "}\n";

    let out = compile(Source::Text(&src), CrateType::Lib);
    assert!(!out.success);
    let mut got: Vec<(usize, usize, String)> =
        out.errors().iter().map(|d| (d.line, d.col, d.message.clone())).collect();
    got.sort();
    expected.sort();
    assert_eq!(got, expected, "\n{src}\n{}", out.rendered());
}
