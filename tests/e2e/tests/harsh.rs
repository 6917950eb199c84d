//! Harsh input through the real compiler: parsers assembled by
//! `macro_rules!`, nesting and lengths at the compiler's own limits, and
//! deterministic token soup wherever the macros read their input. The
//! compiler must never crash or report a panic; every malformed piece gets
//! a compile error of its own, and whatever compiles runs correctly.

use gulm_e2e::{compile, fixture, run, CrateType, Diag, Outcome, Source};

#[test]
fn parsers_assembled_from_fragments_behave_like_hand_written_ones() {
    let out = run(Source::File(&fixture("harsh_fragments.rs")));
    // Each line `NAME_m(input) …` has its twin `NAME_h(input) …` next.
    let lines: Vec<&str> = out.lines().collect();
    assert_eq!(lines.len(), 30, "{out}");
    for pair in lines.chunks(2) {
        assert_eq!(pair[0].replacen("_m(", "(", 1), pair[1].replacen("_h(", "(", 1), "{out}");
    }
    // The fragments kept their meaning: `$e * 3` with `$e` = `1 + 2`, the
    // rewind of a `$b:block` body, the guard and fallback from `$e:expr`,
    // the arm and the fallback of the function with `$l:lifetime`.
    for expected in [
        r#"scaled_m("5") = 14, rest """#,
        r#"body_m("a1") failed, rest "a1""#,
        r#"all_m("7,8") = "783", rest """#,
        r#"all_m("7,2") = "7?3", rest """#,
        r#"nested_m("a1") = "a1", rest """#,
        r#"lifetime_m("abc") = "ab", rest """#,
        r#"lifetime_m("c") = "-", rest """#,
    ] {
        assert!(lines.contains(&expected), "missing {expected}\n{out}");
    }
}

/// The compiler ended normally: no crash, no panic of the plug-in, no
/// internal error of the core.
fn assert_clean_exit(out: &Outcome) {
    for d in &out.diagnostics {
        for bad in ["panicked", "internal compiler error", "internal error in gulm_codegen"] {
            assert!(!d.message.contains(bad), "{bad}: {}", d.rendered);
        }
    }
    if !out.success {
        assert!(
            out.diagnostics.iter().any(|d| d.message.starts_with("aborting due to")),
            "the compiler did not end normally:\n{}",
            out.rendered()
        );
    }
}

/// One program of parser functions that compile and whose results `main`
/// prints, one line each: (body, input text) for each function.
fn run_program(functions: &[(String, String)]) -> String {
    let mut src = String::from(
        "use gulm::{digit, eof, parser, switch, tag, Gulm, Result};\n\
         trait Step: Sized { fn step(self) -> Result<Self> { Ok(self) } }\n\
         impl Step for char {}\n",
    );
    let mut calls = String::new();
    for (i, (body, input)) in functions.iter().enumerate() {
        src += &format!("#[parser]\nfn f{i}(input: &mut Gulm<&str>) -> Result<u32> {{\n{body}\n}}\n");
        calls += &format!("    println!(\"{{:?}}\", f{i}(&mut Gulm::new({input:?})).ok());\n");
    }
    src += &format!("fn main() {{\n{calls}}}\n");
    run(Source::Text(&src))
}

#[test]
fn nesting_and_lengths_at_the_compilers_limits_expand_and_run() {
    // The compiler's own parser gives up a little above 1,100 nested
    // parentheses; the readers go further.
    let parens = 1000;
    let arms: String = (0..300).map(|k| format!("tag(\"k{k:03}\") => {k},\n")).collect();
    // Every `?` in a parser function is a closure inside the wrapper's
    // closure, and the compiler's time grows with the square of their number
    // (about 20 s for 1,000 of them): the long body and the long chain carry
    // `?` only here and there.
    let statements: String = (0..2000).map(|k| if k % 200 == 0 { "eof()?;\n" } else { "n += 1;\n" }).collect();
    let chain: String = (0..2000).map(|k| if k % 20 == 0 { ".step()?" } else { ".to_ascii_lowercase()" }).collect();
    let functions = vec![
        // Parentheses about as deep as the compiler takes them, in the body
        // and in a switch arm.
        (format!("Ok({}digit()?.to_digit(10).unwrap(){})", "(".repeat(parens), ")".repeat(parens)), "7".into()),
        (format!("Ok(switch! {{ _ => {}40{} }})", "(".repeat(parens), ")".repeat(parens)), String::new()),
        (format!("let mut n = 0;\n{statements}Ok(n)"), String::new()),
        (format!("let d = digit()?{chain};\nOk(d.to_digit(10).unwrap())"), "5".into()),
        // 300 arms, tried in order.
        (format!("Ok(switch! {{\n{arms}_ => 999 }})"), "k257".into()),
        // 40 switches nested in one another.
        (format!("Ok({}1{})", "switch! { digit() => ".repeat(40), ", _ => 0 }".repeat(40)), "0".repeat(40)),
    ];
    let out = run_program(&functions);
    assert_eq!(out, "Some(7)\nSome(40)\nSome(1990)\nSome(5)\nSome(257)\nSome(1)\n");
}

#[test]
fn nesting_that_the_compiler_reads_is_expanded() {
    // 1,150 parentheses: past the readers' old bound (1,024 levels) and
    // within what the compiler's parser takes on its own (1,187 here). The
    // plug-in expands them on a stack of its own; deeper than its readers
    // go (8,192 levels), the compiler's parser has given up already.
    let deep = "(".repeat(1150) + "1" + &")".repeat(1150);
    let src = format!(
        "use gulm::{{parser, switch, Gulm, Result}};\n\
         #[parser]\npub fn body(input: &mut Gulm<&str>) -> Result<u32> {{\n    Ok({deep})\n}}\n\
         #[parser]\npub fn arm(input: &mut Gulm<&str>) -> Result<u32> {{\n    Ok(switch! {{ _ => {deep} }})\n}}\n"
    );
    let out = compile(Source::Text(&src), CrateType::Lib);
    assert_clean_exit(&out);
    assert!(out.success, "{}", out.rendered());
    assert!(out.errors().is_empty(), "{}", out.rendered());
}

/// Pseudo-random token soup from a fixed seed (xorshift64*), so that every
/// run compiles the same program.
struct Soup(u64);

const VOCABULARY: &[&str] = &[
    "x",
    "d",
    "input",
    "digit",
    "gulm",
    "self",
    "_",
    "if",
    "let",
    "match",
    "fn",
    "switch",
    "parse_error",
    "r#x",
    "1",
    "'c'",
    "\"s\"",
    "2.5",
    ",",
    ";",
    ":",
    "::",
    "=>",
    "->",
    "@",
    "|",
    "||",
    "?",
    ".",
    "..",
    "=",
    "==",
    "+",
    "-",
    "*",
    "&",
    "!",
    "<",
    ">",
    "#",
    "$",
];

impl Soup {
    fn next(&mut self) -> u64 {
        let mut x = self.0;
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        self.0 = x;
        x.wrapping_mul(0x2545_f491_4f6c_dd1d)
    }

    fn below(&mut self, n: usize) -> usize {
        (self.next() % n as u64) as usize
    }

    /// `n` token trees; groups hold soup of their own, up to `depth` deep.
    fn trees(&mut self, n: usize, depth: usize) -> String {
        let mut out = Vec::new();
        for _ in 0..n {
            if depth > 0 && self.below(6) == 0 {
                let (open, close) = [("(", ")"), ("[", "]"), ("{", "}")][self.below(3)];
                let inner = self.below(6);
                out.push(format!("{open} {} {close}", self.trees(inner, depth - 1)));
            } else {
                out.push(VOCABULARY[self.below(VOCABULARY.len())].to_string());
            }
        }
        out.join(" ")
    }
}

#[test]
fn token_soup_where_the_macros_read_gets_compile_errors() {
    let mut soup = Soup(0x9e37_79b9_7f4a_7c15);
    let mut src = String::from("use gulm::{parser, switch, Gulm, Result};\n");
    // (first line, last line) of each piece's function.
    let mut pieces: Vec<(usize, usize, String)> = Vec::new();
    for i in 0..40 {
        // Each soup may start with a well-formed beginning, so that the
        // readers get past their first token.
        for (kind, template, starts) in [
            (
                "switch body",
                "#[parser]\npub fn s{i}(input: &mut Gulm<&str>) -> Result<u32> {\n    Ok(switch! { SOUP })\n}\n",
                &["", "d@digit() => ", "digit() | x@", "_ if x => 1, ", "x@gulm::digit() if ", "digit(1, 2) => "][..],
            ),
            (
                "attribute arguments",
                "#[parser(SOUP)]\npub fn a{i}(input: &mut Gulm<&str>) -> Result<u32> {\n    Ok(1)\n}\n",
                &["", "rewind, ", "raw, peek, "][..],
            ),
            (
                "parse_ macro body",
                "#[parser]\npub fn p{i}(input: &mut Gulm<&str>) -> Result<u32> {\n    let _ = gulm::parse_position!(SOUP);\n    Ok(1)\n}\n",
                &["", "x + ", "digit()? "][..],
            ),
        ] {
            let start = starts[soup.below(starts.len())];
            let n = 3 + soup.below(12);
            let text = template.replace("{i}", &i.to_string()).replace("SOUP", &(start.to_string() + &soup.trees(n, 3)));
            let first = src.lines().count() + 1;
            src += &text;
            pieces.push((first, src.lines().count(), format!("{kind} {i}")));
        }
    }

    let out = compile(Source::Text(&src), CrateType::Lib);
    assert_clean_exit(&out);
    let errors: Vec<&Diag> = out.errors();
    for (first, last, what) in &pieces {
        assert!(
            errors.iter().any(|d| (*first..=*last).contains(&d.line)),
            "no error for the {what} (lines {first}-{last}):\n{}",
            src.lines().skip(first - 1).take(last - first + 1).collect::<Vec<_>>().join("\n")
        );
    }
}

/// Runs a fixture whose output has `lines` lines, each line of a function
/// `NAME_m` followed by the same line of its twin `NAME_h` (the name
/// included, where an error message shows it).
fn run_twins(name: &str, lines: usize) -> String {
    let out = run(Source::File(&fixture(name)));
    let got: Vec<&str> = out.lines().collect();
    assert_eq!(got.len(), lines, "{out}");
    for pair in got.chunks(2) {
        assert_eq!(pair[0].replace("_m", "_h"), pair[1], "{out}");
    }
    out
}

/// Whether every one of `expected` is a line of `out`.
fn assert_lines(out: &str, expected: &[&str]) {
    let lines: Vec<&str> = out.lines().collect();
    for expected in expected {
        assert!(lines.contains(expected), "missing {expected}\n{out}");
    }
}

#[test]
fn hidden_names_meet_whichever_macro_their_tokens_come_from() {
    let out = run_twins("hygiene_fragments.rs", 48);
    // The marker, the information and the rewinds did their work.
    assert_lines(
        &out,
        &[
            r#"body_m("a1") = "1-2", rest "1""#,
            r#"named_m("-") failed: 1:1: named_m: no digit, rest "-""#,
            r#"input_m("a1") = "2 1", rest "1""#,
            r#"switched_m("a1") = "a at 2", rest "1""#,
            r#"switched_m("0") failed: 1:2: switched_m: zero, rest """#,
            r#"rewound_m("7") failed: 1:1: alpha: expected letter, found `7`, rest "7""#,
            r#"peeked_m("a1") = "a1", rest "a1""#,
        ],
    );
}
