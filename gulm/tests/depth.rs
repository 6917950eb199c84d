//! The depth guard: parser functions entered deeper than the stack allows
//! fail with "nesting too deep" instead of overflowing it.

use gulm::{char_, digit, eof, many, parse_expected, parser, switch, ws, Gulm, Options, Position, Result};

/// `(` … `)` around a digit, as deep as the text goes, blanks before each.
#[parser]
fn nest(input: &mut Gulm<&str>) -> Result<usize> {
    ws()?;
    switch! {
        char_('(') => {
            let depth = nest()?;
            char_(')')?;
            Ok(depth + 1)
        },
        digit() => Ok(0),
        _ => parse_expected!(),
    }
}

/// A list of `-` that nests to the right, whose end is optional: a
/// grammar that drops the failure of its deepest part.
#[parser]
fn dashes(input: &mut Gulm<&str>) -> Result<usize> {
    char_('-')?;
    Ok(switch! {
        n @ dashes() => n + 1,
        _ => 1,
    })
}

#[parser]
fn all_dashes(input: &mut Gulm<&str>) -> Result<usize> {
    let n = dashes()?;
    eof()?;
    Ok(n)
}

fn limited(text: &str) -> Gulm<&str> {
    Gulm::with_options(text, Options { stack_limit: Some(128 * 1024), ..Options::default() })
}

#[test]
fn a_parser_entered_past_the_limit_fails_at_the_deepest_place_and_spends_the_input() {
    let deep = format!("\n{}1{}", "(".repeat(50_000), ")".repeat(50_000));
    let mut input = limited(&deep);
    let error = nest(&mut input).unwrap_err();
    let at = error.position;
    assert_eq!((at.line, at.column), (2, at.offset));
    assert!(at.offset > 10 && at.offset < 10_000, "{at:?}");
    assert_eq!(error.to_string(), format!("{at}: nest: nesting too deep"));
    assert!(error.is_cut());
    assert_eq!(input.depth_error(), Some(&error));
    // The input stands at its end and stays there; everything fails
    // with the same error, `eof` too.
    let end = Position { offset: deep.len(), line: 2, column: deep.len() };
    assert_eq!(input.position(), end);
    assert_eq!((eof(&mut input), char_(&mut input, ')')), (Err(error.clone()), Err(error.clone())));
    assert_eq!(many(&mut input, digit), Err(error));
    gulm::input::Rewind::rewind_to(&mut input, Position::START);
    assert_eq!(input.position(), end);

    // Shallower nesting is parsed as before.
    let shallow = format!("{}1{}", "(".repeat(5), ")".repeat(5));
    let mut input = limited(&shallow);
    assert_eq!((nest(&mut input), input.depth_error()), (Ok(5), None));
}

#[test]
fn a_grammar_that_drops_the_deepest_failure_still_fails() {
    assert_eq!(all_dashes(&mut limited("---")), Ok(3));
    let long = "-".repeat(100_000);
    let error = all_dashes(&mut limited(&long)).unwrap_err();
    assert!(error.to_string().ends_with(": dashes: nesting too deep"), "{error}");
}

#[test]
fn without_a_limit_the_bound_is_the_thread_stack() {
    // Far deeper than 256 KiB of stack can hold, on a thread that has
    // no more.
    let deep = format!("{}1{}", "(".repeat(1_000_000), ")".repeat(1_000_000));
    let worker = std::thread::Builder::new().stack_size(256 * 1024).spawn(move || {
        let mut input = Gulm::new(deep.as_str());
        nest(&mut input).map_err(|e| (e.message.to_string(), e.position.offset))
    });
    let (message, offset) = worker.unwrap().join().unwrap().unwrap_err();
    assert_eq!(message, "nesting too deep");
    assert!(offset > 10, "{offset}");
}

/// Calls itself before reading anything.
#[parser]
fn left(input: &mut Gulm<&str>) -> Result<()> {
    left()?;
    char_('+')?;
    Ok(())
}

#[test]
#[should_panic(expected = "parser function `left` goes on calling itself without reading anything (left recursion?)")]
fn left_recursion_stops_with_a_panic_that_names_the_rule() {
    let _ = left(&mut limited("1+1"));
}
