//! `#[parser]` through the real compiler: the items it rejects, and what
//! parser functions do at run time.

use gulm_e2e::{compile, fixture, run, CrateType, Source};

/// The `/*@ message @*/` markers of a fixture, outside line comments:
/// (line, column of the token right after the marker, message). A marker
/// `/*@message@@help@*/` stands for the message with its help line, styled
/// as the plug-in sends it.
fn markers(src: &str) -> Vec<(usize, usize, String)> {
    let mut out = Vec::new();
    for (i, line) in src.lines().enumerate() {
        if line.trim_start().starts_with("//") {
            continue;
        }
        let mut rest = line;
        let mut offset = 0;
        while let Some(start) = rest.find("/*@") {
            let end = rest[start..].find("@*/").expect("marker closed on its line") + start;
            let message = match rest[start + 3..end].split_once("@@") {
                Some((message, help)) => format!(
                    "{message}\n\x1b[1;34m= \x1b[0m\x1b[1;36mhelp\x1b[0m\x1b[39m: \x1b[0m\x1b[1;39m{help}\x1b[0m"
                ),
                None => rest[start + 3..end].to_string(),
            };
            let col = line[..offset + end + 3].chars().count() + 1;
            out.push((i + 1, col, message));
            offset += end + 3;
            rest = &line[offset..];
        }
    }
    out
}

/// Compiles a fixture and checks that its errors are exactly those of its
/// markers; returns how many there were.
fn errors_at_markers(name: &str) -> usize {
    let path = fixture(name);
    let mut expected = markers(&std::fs::read_to_string(&path).unwrap());
    let out = compile(Source::File(&path), CrateType::Lib);
    assert!(!out.success);
    let mut got: Vec<(usize, usize, String)> =
        out.errors().iter().map(|d| (d.line, d.col, d.message.clone())).collect();
    got.sort();
    expected.sort();
    assert_eq!(got, expected, "\n{}", out.rendered());
    expected.len()
}

#[test]
fn rejected_items_report_at_the_token_that_explains_them() {
    assert_eq!(errors_at_markers("parser_rejected.rs"), 28);
}

#[test]
fn errors_in_generated_code_point_at_the_tokens_it_stands_for() {
    assert_eq!(errors_at_markers("parser_spans.rs"), 4);
}

#[test]
fn parser_functions_rewind_report_and_stack_context() {
    let output = run(Source::File(&fixture("parser_behaviour.rs")));
    let expected = "\
plain \"12\": ok ('1', '2'), rest \"\"
rewinding \"12\": ok ('1', '2'), rest \"\"
peeking \"12\": ok ('1', '2'), rest \"12\"
both \"12\": ok ('1', '2'), rest \"12\"
plain \"1x\": err at 1:2, rest \"x\"
rewinding \"1x\": err at 1:2, rest \"1x\"
peeking \"1x\": err at 1:2, rest \"x\"
both \"1x\": err at 1:2, rest \"1x\"
stacked false: 1:2: digit: expected digit, found `x` []
stacked true: 1:2: inner: expected digit, found `x`
  in digit at 1:2
  in inner at 1:2
  in outer at 1:1 [digit(raw), inner, outer]
> pair
  > alpha
  < alpha ok 1:1-1:2
  > digit
    ? digit at 1:2
  < digit failed 1:2-1:2
< pair failed 1:1-1:1
> lookahead
  > alpha
  < alpha ok 1:1-1:2
< lookahead ok 1:1-1:1
> early
  > any
  < any ok 1:1-1:2
< early failed 1:1-1:1
> early
  > any
    ? any character at 1:1
  < any failed 1:1-1:1
< early failed 1:1-1:1
early \"!x\": err at 1:2, rest \"!x\"
early \"?x\": err at 1:2, rest \"?x\"
1:2: early: question after 1:1-1:2
early \"\": err at 1:1, rest \"\"
early \"yx\": ok 'y', rest \"x\"
with_local \"a1x\": ok ('a', '1'), rest \"x\"
doubled_digit \"7\": ok ('7', '7'), rest \"\"
";
    assert_eq!(output, expected);
}

#[test]
fn ordinary_parser_functions_add_no_warnings() {
    let out = compile(Source::File(&fixture("parser_clean.rs")), CrateType::Lib);
    assert!(out.success, "{}", out.rendered());
    assert!(out.diagnostics.is_empty(), "unexpected diagnostics:\n{}", out.rendered());
}

#[test]
fn async_blocks_and_closures_in_a_body_expand_and_run() {
    let output = run(Source::File(&fixture("parser_async.rs")));
    let expected = "\
3a9: 3 a 30 9 15 103 8 9, rest \"\"
3a: 3 a 30 9 15 103 8 -, rest \"\"
37: failed, rest \"7\"
";
    assert_eq!(output, expected);
}
