//! The common slips of a new user, each reported once, at the token that
//! the user wrote, in words that lead to the fix; and the inline attribute
//! of a user's own kept as written.

use gulm_e2e::{compile, expand, run, CrateType, Source};

/// A message with its help line, styled once on the way out.
fn with_help(message: &str, help: &str) -> String {
    format!("{message}\n\x1b[1;34m= \x1b[0m\x1b[1;36mhelp\x1b[0m\x1b[39m: \x1b[0m\x1b[1;39m{help}\x1b[0m")
}

/// A parser function `f` whose signature is on line 3; `SIG` in `fn_text`
/// stands for `pub fn f`. A `fn_text` that holds the attribute itself
/// starts on line 3 too.
fn program(fn_text: &str) -> String {
    let attr = if fn_text.contains("#[parser]") { "" } else { "#[parser]" };
    format!("use gulm::{{digit, parser, Gulm, Result}};\n{attr}\n{}\n", fn_text.replace("SIG", "pub fn f"))
}

#[test]
fn each_slip_gives_one_error_at_the_users_token() {
    let passed = with_help(
        "the input is passed to this call by the `parser` attribute: remove the argument `input`",
        "to call a parser on another input, bind its result without `?` and apply `?` to the variable: \
         `let r = p(other); let v = r?;`",
    );
    let by_ref =
        with_help("invalid type for parser input", "the input parameter binds the reference itself: remove `ref`");
    let boxed = with_help(
        "invalid type for parser input",
        "a parser takes the input itself, `&mut Gulm<…>`: pass `&mut **boxed` where it is called",
    );
    let text = with_help(
        "invalid type for parser input",
        "a parser takes the runtime's input, `&mut Gulm<…>`: make one where it is called, `p(&mut Gulm::new(text))`",
    );
    let by_value = with_help(
        "invalid type for parser input",
        "a parser takes its input by mutable reference, `&mut Gulm<…>`, so that the caller's input moves on with it",
    );
    let receiver = with_help(
        "invalid type for parser input",
        "a `parser` function takes its input first and has no `self`: take the value after the input, \
         `fn f(input: &mut Gulm<…>, this: &Self)`",
    );
    let not_first = with_help(
        "invalid type for parser input",
        "the input is the first parameter of a `parser` function: move it to the front",
    );
    let no_result = with_help(
        "a `parser` function must return a `Result`",
        "declare `gulm::Result<T>`, or `Result<T, E>` with an error type of your own",
    );
    // (what, function, first error, line, column)
    let rows: Vec<(&str, &str, String, usize, usize)> = vec![
        (
            "a missing `Ok`",
            "SIG(input: &mut Gulm<&str>) -> Result<char> {\n    digit()?\n}",
            "the body of a parser function gives `char`, not a `Result`".into(),
            4,
            5,
        ),
        (
            "the input passed by hand",
            "SIG(input: &mut Gulm<&str>) -> Result<char> {\n    let d = digit(input)?;\n    Ok(d)\n}",
            passed.clone(),
            4,
            13,
        ),
        (
            "the input reborrowed by hand",
            "SIG(input: &mut Gulm<&str>) -> Result<char> {\n    Ok(digit(&mut *input)?)\n}",
            with_help(
                "the input is passed to this call by the `parser` attribute: remove the argument `&mut *input`",
                "to call a parser on another input, bind its result without `?` and apply `?` to the variable: \
                 `let r = p(other); let v = r?;`",
            ),
            4,
            8,
        ),
        (
            "the input passed by hand, in a `switch!` arm",
            "SIG(input: &mut Gulm<&str>) -> Result<char> {\n    Ok(gulm::switch! {\n        \
             gulm::alpha() => digit(input)?,\n        _ => '0',\n    })\n}",
            passed,
            5,
            26,
        ),
        (
            "the input passed by hand to a `switch!` call",
            "SIG(input: &mut Gulm<&str>) -> Result<char> {\n    Ok(gulm::switch! {\n        \
             d @ digit(input) => d,\n        _ => '0',\n    })\n}",
            "the input is passed to this call by `switch!`: remove the argument `input`".into(),
            5,
            13,
        ),
        (
            "the input reborrowed by hand in a `switch!` call",
            "SIG(input: &mut Gulm<&str>) -> Result<char> {\n    Ok(gulm::switch! {\n        \
             d @ digit(&mut *input) => d,\n        _ => '0',\n    })\n}",
            "the input is passed to this call by `switch!`: remove the argument `&mut *input`".into(),
            5,
            13,
        ),
        (
            "a shared reference",
            "SIG(input: &Gulm<&str>) -> Result<char> {\n    Ok(digit()?)\n}",
            "the parser input must be a mutable reference (`&mut`)".into(),
            3,
            17,
        ),
        (
            "an input taken by value (and a caller)",
            "SIG(input: Gulm<&str>) -> Result<char> {\n    Ok(digit()?)\n}\npub fn g() -> Result<char> { f(Gulm::new(\"1\")) }",
            by_value,
            3,
            10,
        ),
        (
            "a method with `self`",
            "pub struct S;\nimpl S {\n    #[parser]\n    SIG(&self, input: &mut Gulm<&str>) -> Result<char> {\n        \
             Ok(digit()?)\n    }\n}",
            receiver,
            6,
            14,
        ),
        ("the input second", "SIG(n: u8, input: &mut Gulm<&str>) -> Result<char> {\n    Ok(digit()?)\n}", not_first, 3, 10),
        ("`ref`", "SIG(ref input: &mut Gulm<&str>) -> Result<char> {\n    Ok(digit()?)\n}", by_ref, 3, 10),
        ("a box", "SIG(input: &mut Box<Gulm<&str>>) -> Result<char> {\n    Ok(digit()?)\n}", boxed, 3, 22),
        ("the text itself", "SIG(input: &mut &str) -> Result<char> {\n    Ok(digit()?)\n}", text.clone(), 3, 22),
        ("a `String`", "SIG(input: &mut String) -> Result<char> {\n    Ok(digit()?)\n}", text, 3, 22),
        (
            "an `Option`",
            "SIG(input: &mut Gulm<&str>) -> Option<char> {\n    let d = digit()?;\n    Some(d)\n}",
            no_result.clone(),
            3,
            37,
        ),
        ("a unit result", "SIG(input: &mut Gulm<&str>) -> () {\n    digit()?;\n}", no_result, 3, 37),
    ];
    let threads: Vec<_> = rows
        .into_iter()
        .map(|(what, f, message, line, col)| {
            std::thread::spawn(move || {
                let src = program(f);
                let out = compile(Source::Text(&src), CrateType::Lib);
                let errors: Vec<(String, usize, usize)> =
                    out.errors().iter().map(|d| (d.message.clone(), d.line, d.col)).collect();
                (what, src, out.rendered(), errors, (message, line, col))
            })
        })
        .collect();
    for t in threads {
        let (what, src, rendered, errors, want) = t.join().expect("compilation thread");
        assert_eq!(errors, vec![want], "{what}:\n{src}\n{rendered}");
    }
}

#[test]
fn a_parser_is_called_on_another_input_through_a_variable() {
    // The way the help gives: the call outside `?` keeps its arguments.
    let src = r#"
use gulm::{digit, parser, Gulm, Result};

#[parser]
fn pair(input: &mut Gulm<&str>) -> Result<(char, char)> {
    let mut other = Gulm::new("7");
    let theirs = digit(&mut other);
    Ok((digit()?, theirs?))
}

fn main() {
    println!("{:?}", pair(&mut Gulm::new("1")).map_err(|e| e.to_string()));
}
"#;
    assert_eq!(run(Source::Text(src)), "Ok(('1', '7'))\n");
}

#[test]
fn errors_of_a_users_type_convert_through_into() {
    // `impl From<MyError> for gulm::Error` would leave every `?` of the
    // crate with two conversions to choose from; `Into` adds none.
    let src = r#"
use gulm::{digit, parser, Gulm, Position, Result};

pub struct Odd(char);

impl Into<gulm::Error> for Odd {
    fn into(self) -> gulm::Error {
        gulm::Error::new(Position::default(), "even", format!("`{}` is odd", self.0))
    }
}

fn even(c: char) -> std::result::Result<char, Odd> {
    if c.to_digit(10).unwrap() % 2 == 0 { Ok(c) } else { Err(Odd(c)) }
}

#[parser]
fn even_digit(input: &mut Gulm<&str>) -> Result<char> {
    let checked = even(digit()?);
    Ok(checked?)
}

fn main() {
    for text in ["4", "7"] {
        match even_digit(&mut Gulm::new(text)) {
            Ok(c) => println!("{c}"),
            Err(e) => println!("{}", e.message),
        }
    }
}
"#;
    assert_eq!(run(Source::Text(src)), "4\n`7` is odd\n");
}

#[test]
fn an_inline_attribute_of_the_users_stands_alone() {
    let src = "use gulm::{digit, parser, Gulm, Result};\n\
               #[parser]\n#[inline(never)]\npub fn kept(input: &mut Gulm<&str>) -> Result<char> { digit() }\n\
               #[parser]\npub fn added(input: &mut Gulm<&str>) -> Result<char> { digit() }\n";
    let expanded = expand(Source::Text(src)).unwrap_or_else(|d| panic!("{d:?}"));
    // The attributes between the allow attribute and each function (the
    // compiler prints the allow attribute's paths with blanks around `::`).
    let attrs = |name: &str| {
        let end = expanded.find(&format!("pub fn {name}")).expect("the function");
        let start = expanded[..end].rfind("#[allow(").expect("the allow attribute");
        expanded[start..end].split_whitespace().collect::<Vec<_>>().join(" ").replace(" :: ", "::")
    };
    assert_eq!(attrs("kept"), "#[allow(clippy::all, clippy::pedantic, clippy::nursery)] #[inline(never)]");
    assert_eq!(attrs("added"), "#[allow(clippy::all, clippy::pedantic, clippy::nursery)] #[inline]");
}
