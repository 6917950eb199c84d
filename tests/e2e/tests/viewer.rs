//! The expansion viewer `gulm-expand` against the compiler: on the same
//! file it must print the tokens that the compiler's own expansion
//! (`-Zunpretty=expanded`) holds, and report each error at the place and
//! with the message that the compiler reports.
//!
//! `GULM_EXPAND` names the viewer to test (such as CMake's `gulm_expand`).
//! Without it, the viewer is installed the way users get it, with
//! `cargo install --path gulm_codegen --features viewer`, into this test's
//! scratch directory (with a target directory of its own, so the outer
//! build's lock is not in the way), and the installed binary is tested.

use std::path::{Path, PathBuf};
use std::process::{Command, Output, Stdio};
use std::sync::OnceLock;

use gulm_e2e::{expand, fixture, run, Source};

fn viewer() -> &'static Path {
    static VIEWER: OnceLock<PathBuf> = OnceLock::new();
    VIEWER.get_or_init(|| {
        if let Some(path) = std::env::var_os("GULM_EXPAND") {
            let path = PathBuf::from(path);
            assert!(path.is_file(), "GULM_EXPAND names {}, which does not exist", path.display());
            return path;
        }
        let scratch = Path::new(env!("CARGO_TARGET_TMPDIR"));
        let root = scratch.join("gulm-expand");
        let package = Path::new(env!("CARGO_MANIFEST_DIR")).join("../../gulm_codegen");
        let cargo = std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into());
        let out = Command::new(cargo)
            .args(["install", "--offline", "--features", "viewer", "--path"])
            .arg(&package)
            .arg("--root")
            .arg(&root)
            .arg("--target-dir")
            .arg(scratch.join("gulm-expand-target"))
            .output()
            .expect("run cargo install");
        assert!(out.status.success(), "cargo install of gulm-expand failed:\n{}", String::from_utf8_lossy(&out.stderr));
        root.join("bin").join(format!("gulm-expand{}", std::env::consts::EXE_SUFFIX))
    })
}

fn run_viewer(viewer: &Path, args: &[&str], stdin: Option<&str>) -> Output {
    let mut cmd = Command::new(viewer);
    cmd.args(args).stdout(Stdio::piped()).stderr(Stdio::piped());
    cmd.stdin(if stdin.is_some() { Stdio::piped() } else { Stdio::null() });
    let mut child = cmd.spawn().expect("run the viewer");
    if let Some(text) = stdin {
        use std::io::Write;
        child.stdin.take().unwrap().write_all(text.as_bytes()).unwrap();
    }
    child.wait_with_output().expect("wait for the viewer")
}

fn text(bytes: &[u8]) -> String {
    String::from_utf8(bytes.to_vec()).expect("UTF-8 output")
}

// ---------------------------------------------------------------------------
// Comparing Rust text token by token
// ---------------------------------------------------------------------------

/// The value of the string literal starting at `chars[i]` (a `"`), and the
/// index after it.
fn string_literal(chars: &[char], mut i: usize) -> (String, usize) {
    let mut value = String::new();
    i += 1;
    while chars[i] != '"' {
        if chars[i] != '\\' {
            value.push(chars[i]);
            i += 1;
            continue;
        }
        i += 1;
        match chars[i] {
            'n' => value.push('\n'),
            'r' => value.push('\r'),
            't' => value.push('\t'),
            '0' => value.push('\0'),
            'u' => {
                let close = (i..).find(|&j| chars[j] == '}').unwrap();
                let hex: String = chars[i + 2..close].iter().filter(|&&c| c != '_').collect();
                value.push(char::from_u32(u32::from_str_radix(&hex, 16).unwrap()).unwrap());
                i = close;
            }
            'x' => {
                let hex: String = chars[i + 1..i + 3].iter().collect();
                value.push(u8::from_str_radix(&hex, 16).unwrap() as char);
                i += 2;
            }
            '\n' => {
                while chars[i + 1].is_whitespace() {
                    i += 1;
                }
            }
            c => value.push(c),
        }
        i += 1;
    }
    (value, i + 1)
}

/// Rust source as a list of token texts, whatever its layout: comments are
/// dropped, doc comments become the `#[doc = …]` attributes they stand for,
/// string literals are compared by value (`"s:VALUE"`), and punctuation is
/// one character per token.
fn tokens(src: &str) -> Vec<String> {
    let chars: Vec<char> = src.chars().collect();
    let mut out: Vec<String> = Vec::new();
    let mut i = 0;
    let is_ident = |c: char| c == '_' || c.is_alphanumeric();
    while i < chars.len() {
        let c = chars[i];
        let rest: String = chars[i..chars.len().min(i + 3)].iter().collect();
        if c.is_whitespace() {
            i += 1;
        } else if rest.starts_with("//") {
            let end = (i..chars.len()).find(|&j| chars[j] == '\n').unwrap_or(chars.len());
            let inner = rest == "//!";
            if (rest == "///" && chars.get(i + 3) != Some(&'/')) || inner {
                out.push("#".into());
                if inner {
                    out.push("!".into());
                }
                out.extend(["[", "doc", "="].map(String::from));
                out.push(format!("s:{}", chars[i + 3..end].iter().collect::<String>()));
                out.push("]".into());
            }
            i = end;
        } else if rest.starts_with("/*") {
            let mut depth = 0;
            loop {
                if chars[i] == '/' && chars[i + 1] == '*' {
                    depth += 1;
                    i += 2;
                } else if chars[i] == '*' && chars[i + 1] == '/' {
                    depth -= 1;
                    i += 2;
                    if depth == 0 {
                        break;
                    }
                } else {
                    i += 1;
                }
            }
        } else if c == 'r' && chars.get(i + 1 + chars[i + 1..].iter().take_while(|&&h| h == '#').count()) == Some(&'"')
        {
            // A raw string: `r`, hashes, a quote.
            let hashes = (i + 1..).take_while(|&j| chars[j] == '#').count();
            let start = i + 2 + hashes;
            let closing: Vec<char> = std::iter::once('"').chain(std::iter::repeat_n('#', hashes)).collect();
            let end = (start..).find(|&j| chars[j..].starts_with(&closing)).unwrap();
            out.push(format!("s:{}", chars[start..end].iter().collect::<String>()));
            i = end + closing.len();
        } else if c == '"' {
            let (value, next) = string_literal(&chars, i);
            out.push(format!("s:{value}"));
            i = next;
        } else if c == '\'' {
            if chars[i + 1] == '\\' || chars.get(i + 2) == Some(&'\'') {
                let end = (i + 2..).find(|&j| chars[j] == '\'' && chars[j - 1] != '\\').unwrap();
                out.push(chars[i..=end].iter().collect());
                i = end + 1;
            } else {
                let end = (i + 1..).find(|&j| !is_ident(chars[j])).unwrap();
                out.push(chars[i..end].iter().collect());
                i = end;
            }
        } else if is_ident(c) {
            let mut end = i;
            while end < chars.len()
                && (is_ident(chars[end])
                    || (c.is_ascii_digit()
                        && chars[end] == '.'
                        && chars.get(end + 1).is_some_and(char::is_ascii_digit)))
            {
                end += 1;
            }
            if chars[i..end] == ['r'] && chars.get(end) == Some(&'#') {
                end = (end + 1..).find(|&j| !is_ident(chars[j])).unwrap();
            }
            out.push(chars[i..end].iter().collect());
            i = end;
        } else {
            out.push(c.to_string());
            i += 1;
        }
    }
    // The printers differ in optional commas only: rustc drops the one after
    // a block that ends a match arm, rustfmt adds one at the end of a list it
    // lays out on lines. Commas after a `}` or before a closing delimiter
    // are left out on both sides.
    let mut kept: Vec<String> = Vec::with_capacity(out.len());
    for t in out {
        if t == "," && kept.last().is_some_and(|l| l == "}") {
            continue;
        }
        if matches!(t.as_str(), ")" | "]" | "}") && kept.last().is_some_and(|l| l == ",") {
            kept.pop();
        }
        kept.push(t);
    }
    kept
}

/// The compiler's expansion without the lines it adds on top of the crate
/// (the prelude import and `extern crate std`).
fn without_prelude(expanded: &str) -> String {
    const ADDED: [&str; 5] = [
        "#![feature(prelude_import)]",
        "extern crate std;",
        "#[prelude_import]",
        "use std::prelude::rust_2021::*;",
        "#[macro_use]",
    ];
    expanded.lines().filter(|l| !ADDED.contains(&l.trim())).collect::<Vec<_>>().join("\n")
}

fn assert_same_tokens(what: &str, viewer: &str, compiler: &str) {
    let (a, b) = (tokens(viewer), tokens(compiler));
    if a == b {
        return;
    }
    let at = a.iter().zip(&b).take_while(|(x, y)| x == y).count();
    let around = |t: &[String]| t[at.saturating_sub(12)..t.len().min(at + 12)].join(" ");
    panic!(
        "{what}: the viewer's tokens differ from the compiler's at token {at} ({} and {} tokens)\n\
         viewer:   … {} …\ncompiler: … {} …\n--- viewer output ---\n{viewer}\n--- compiler output ---\n{compiler}",
        a.len(),
        b.len(),
        around(&a),
        around(&b)
    );
}

fn rustfmt_available() -> bool {
    let rustfmt = std::env::var_os("RUSTFMT").unwrap_or_else(|| "rustfmt".into());
    Command::new(rustfmt).arg("--version").output().is_ok_and(|o| o.status.success())
}

#[test]
fn the_viewer_prints_what_the_compiler_receives() {
    let viewer = viewer();
    let formats: &[&[&str]] = if rustfmt_available() { &[&[], &["--fmt"]] } else { &[&[]] };
    for name in ["viewer_road.rs", "viewer_switch.rs", "viewer_tour.rs"] {
        let path = fixture(name);
        let compiler = expand(Source::File(&path)).unwrap_or_else(|d| panic!("{name} does not expand: {d:?}"));
        let compiler = without_prelude(&compiler);
        for flags in formats {
            let args: Vec<&str> = flags.iter().copied().chain([path.to_str().unwrap()]).collect();
            let out = run_viewer(viewer, &args, None);
            assert_eq!(out.status.code(), Some(0), "{name} {flags:?}: {}", text(&out.stderr));
            assert_eq!(text(&out.stderr), "", "{name} {flags:?}");
            assert_same_tokens(&format!("{name} {flags:?}"), &text(&out.stdout), &compiler);
        }
    }

    // `-` reads the same text from standard input.
    let path = fixture("viewer_road.rs");
    let from_file = run_viewer(viewer, &[path.to_str().unwrap()], None);
    let from_stdin = run_viewer(viewer, &["-"], Some(&std::fs::read_to_string(&path).unwrap()));
    assert_eq!(from_stdin.status.code(), Some(0));
    assert_eq!(text(&from_stdin.stdout), text(&from_file.stdout));
}

/// The viewer's errors: (line, column, message) with the message as the
/// compiler received it (the viewer indents its continuation lines and
/// shows escape characters as U+241B, as rustc does), and the file named.
fn viewer_errors(stderr: &str) -> Vec<(usize, usize, String, String)> {
    let mut out = Vec::new();
    let mut message: Option<String> = None;
    for line in stderr.lines() {
        if let Some(m) = line.strip_prefix("error: ") {
            assert!(message.is_none(), "error without a place in:\n{stderr}");
            message = Some(m.to_string());
        } else if let Some(at) = line.strip_prefix(" --> ") {
            let mut parts = at.rsplitn(3, ':');
            let col = parts.next().unwrap().parse().unwrap();
            let line = parts.next().unwrap().parse().unwrap();
            let file = parts.next().unwrap().to_string();
            let m = message.take().expect("a place without an error");
            out.push((line, col, m.replace('\u{241b}', "\x1b"), file));
        } else if let Some(more) = line.strip_prefix("       ") {
            let m = message.as_mut().expect("continuation without an error");
            m.push('\n');
            m.push_str(more);
        } else {
            assert!(line.is_empty() || line.starts_with("  = help: "), "unexpected line {line:?} in:\n{stderr}");
        }
    }
    assert!(message.is_none(), "error without a place in:\n{stderr}");
    out
}

#[test]
fn the_viewer_reports_errors_where_the_compiler_does() {
    let viewer = viewer();
    for (name, count) in [("viewer_errors.rs", 6), ("parser_rejected.rs", 28)] {
        let path = fixture(name);
        let out = run_viewer(viewer, &[path.to_str().unwrap()], None);
        assert_eq!(out.status.code(), Some(1), "{name}");
        let mut got = viewer_errors(&text(&out.stderr));
        assert!(got.iter().all(|e| Path::new(&e.3) == path), "{name}: {got:?}");
        let mut got: Vec<_> = got.drain(..).map(|(l, c, m, _)| (l, c, m)).collect();
        let diags = expand(Source::File(&path)).expect_err("the compiler reports errors");
        let mut expected: Vec<_> = diags
            .iter()
            .filter(|d| d.level == "error" && d.line > 0)
            .map(|d| (d.line, d.col, d.message.clone()))
            .collect();
        got.sort();
        expected.sort();
        assert_eq!(got, expected, "{name}");
        assert_eq!(got.len(), count, "{name}");
    }
}

#[test]
fn the_viewer_refuses_a_body_too_deep_for_the_compiler_as_the_compiler_does() {
    // Parentheses deeper than the compiler reads back from an expansion on
    // its default stack, and shallower than the plug-in's own readers stop.
    let src = format!(
        "use gulm::{{parser, Gulm, Result}};\n#[parser]\npub fn f(input: &mut Gulm<&str>) -> Result<u32> {{\n    Ok({}1{})\n}}\nfn main() {{}}\n",
        "(".repeat(1182),
        ")".repeat(1182)
    );
    let path = Path::new(env!("CARGO_TARGET_TMPDIR")).join("viewer_too_deep.rs");
    std::fs::write(&path, &src).unwrap();
    let out = run_viewer(viewer(), &[path.to_str().unwrap()], None);
    assert_eq!(out.status.code(), Some(1));
    let got: Vec<_> = viewer_errors(&text(&out.stderr)).into_iter().map(|(l, c, m, _)| (l, c, m)).collect();
    let diags = expand(Source::File(&path)).expect_err("the compiler reports the nesting");
    let expected: Vec<_> =
        diags.iter().filter(|d| d.level == "error" && d.line > 0).map(|d| (d.line, d.col, d.message.clone())).collect();
    // The same error on the same line; the column, the first level too
    // deep, follows from the stack the compiler has left, which the viewer
    // can only take to be the default's.
    let line_and_message = |e: &[(usize, usize, String)]| e.iter().map(|(l, _, m)| (*l, m.clone())).collect::<Vec<_>>();
    assert_eq!(line_and_message(&got), line_and_message(&expected));
    assert_eq!(line_and_message(&got), [(4, "nesting too deep".to_string())]);
}

#[test]
fn lexer_and_syntax_errors_point_where_the_compiler_does() {
    let viewer = viewer();
    let cases = [
        "fn f() {\n    let s = \"open;\n}\n",
        "fn f() {\n    let x = 1 \u{a7} 2;\n}\n",
        "fn f() {\n    let x = + ;\n}\n",
        "fn f() {\n    let x = 1 @;\n}\n",
        "#[gulm::parser]\nfn f(input: &mut gulm::Gulm<&str>) -> gulm::Result<()> {\n    Ok(()\n}\n",
    ];
    for src in cases {
        let out = run_viewer(viewer, &["-"], Some(src));
        assert_eq!(out.status.code(), Some(1), "{src}");
        let got = viewer_errors(&text(&out.stderr));
        assert_eq!(got.len(), 1, "{src}: {got:?}");
        assert_eq!(got[0].3, "<stdin>");
        let diags = expand(Source::Text(src)).expect_err("the compiler rejects it");
        let first = diags.iter().find(|d| d.level == "error" && d.line > 0).expect("an error with a place");
        assert_eq!(
            (got[0].0, got[0].1),
            (first.line, first.col),
            "{src}: viewer {:?}, compiler {:?}",
            got[0].2,
            first.message
        );
    }
}

#[test]
fn the_viewers_output_of_the_json_example_is_the_same_program() {
    // The example uses `macro_rules!` macros of the runtime and of std,
    // which the compiler's expansion expands too; so here the viewer's
    // output is compiled instead, and must behave as the example does.
    let viewer = viewer();
    let example = Path::new(env!("CARGO_MANIFEST_DIR")).join("../../gulm/examples/json.rs");
    let out = run_viewer(viewer, &[example.to_str().unwrap()], None);
    assert_eq!(out.status.code(), Some(0), "{}", text(&out.stderr));
    let expanded = text(&out.stdout);
    assert!(!expanded.lines().any(|l| l.trim_start().starts_with("#[parser")), "an attribute is left:\n{expanded}");
    assert!(expanded.contains("begin_arm"), "no switch! was expanded:\n{expanded}");
    assert_eq!(run(Source::Text(&expanded)), run(Source::File(&example)));
}

/// The runtime's tests run the expansion of `gulm/tests/expansion/functions.rs`;
/// its text is committed beside it (`functions.expanded.rs`, the viewer's
/// output without `--fmt`, so that it does not follow rustfmt's versions), so
/// that every change of the generated code shows in review. With
/// `GULM_BLESS=1` the test writes the viewer's output there instead.
#[test]
fn the_committed_expansion_of_the_runtimes_test_functions_is_current() {
    let dir = Path::new(env!("CARGO_MANIFEST_DIR")).join("../../gulm/tests/expansion");
    let source = dir.join("functions.rs");
    let expected_path = dir.join("functions.expanded.rs");
    let out = run_viewer(viewer(), &[source.to_str().unwrap()], None);
    assert_eq!(out.status.code(), Some(0), "{}", text(&out.stderr));
    let actual = text(&out.stdout);
    if std::env::var_os("GULM_BLESS").is_some_and(|v| v == "1") {
        std::fs::write(&expected_path, &actual).expect("write the expected expansion");
        return;
    }
    let expected = std::fs::read_to_string(&expected_path)
        .unwrap_or_else(|e| panic!("{}: {e}; run with GULM_BLESS=1 to write it", expected_path.display()));
    if actual != expected {
        let line = actual
            .lines()
            .zip(expected.lines())
            .position(|(a, e)| a != e)
            .unwrap_or_else(|| actual.lines().count().min(expected.lines().count()));
        panic!(
            "the expansion of {} differs from {} from line {}:\n  now:       {:?}\n  committed: {:?}\n\
             if the change is meant, run the test with GULM_BLESS=1 and review the diff",
            source.display(),
            expected_path.display(),
            line + 1,
            actual.lines().nth(line),
            expected.lines().nth(line)
        );
    }
}
