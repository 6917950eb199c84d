//! The runtime running real expansions of `#[parser]` and `switch!`: the
//! functions of `expansion/functions.rs`, whose expanded text
//! `expansion/functions.expanded.rs` holds and the end-to-end tests keep
//! current, prove that the runtime provides everything that code names,
//! that type inference goes through, and that the code behaves as below.

use gulm::{
    digit, parse_error, parse_position, parse_span, parser, switch, tag, Error, Frame, Gulm, Options, ParserInfo,
    Position, Result, Span, Trace,
};

include!("expansion/functions.rs");

fn at(offset: usize) -> Position {
    Position { offset, line: 1, column: offset + 1 }
}

fn span(start: usize, end: usize) -> Span {
    Span { start: at(start), end: at(end) }
}

fn frame(name: &'static str, start: usize, end: usize) -> Frame {
    Frame { info: ParserInfo { name, raw: false }, span: span(start, end) }
}

fn stacked(text: &str) -> Gulm<&str> {
    Gulm::with_options(text, Options { debugger: None, stacked_context: true, ..Options::default() })
}

fn traced(text: &str) -> Gulm<&str> {
    Gulm::with_options(
        text,
        Options { debugger: Some(Box::new(Trace::new())), stacked_context: false, ..Options::default() },
    )
}

#[test]
fn switch_attempts_mute_errors_and_restore_the_flag() {
    let mut input = Gulm::new(String::from("123,"));
    assert_eq!(number(&mut input), Ok(123));
    assert_eq!(input.rest(), ",");
    assert!(input.emit_error, "the attempt block restores `emit_error`");

    input.emit_error = false;
    assert!(number(&mut input).is_err());
    assert!(!input.emit_error, "a false flag stays false");
}

#[test]
fn stacked_context_is_recorded_innermost_first_and_only_on_request() {
    let mut input = stacked("12,x");
    let error = pair(&mut input).unwrap_err();
    assert_eq!((error.parser, error.position), ("digit", at(3)));
    // The primitive `digit` is a (raw) parser function too: it pushes first.
    let digit = Frame { info: ParserInfo { name: "digit", raw: true }, span: span(3, 3) };
    assert_eq!(error.stack, [digit, frame("number", 3, 3), frame("pair", 0, 3)]);
    assert_eq!(
        error.to_string(),
        "1:4: number: expected digit, found `x`\n  in digit at 1:4\n  in number at 1:4\n  in pair at 1:1"
    );

    let mut input = Gulm::new("12,x");
    assert!(pair(&mut input).unwrap_err().stack.is_empty());
}

#[test]
fn rewind_and_peek_restore_the_input() {
    // (parser, text, succeeds, offset afterwards)
    type PairParser = fn(&mut Gulm<&str>) -> Result<(u32, u32)>;
    let cases: [(PairParser, &str, bool, usize); 5] = [
        (pair, "12,34!", true, 5),
        (pair, "12,x", false, 0),
        (pair, "12;3", false, 0),
        (peek_pair, "1,2", true, 0),
        (peek_pair, "1,", false, 0),
    ];
    for (parser, text, succeeds, offset) in cases {
        for mut input in [Gulm::new(text), stacked(text), traced(text)] {
            assert_eq!(parser(&mut input).is_ok(), succeeds, "{text}");
            assert_eq!(input.position().offset, offset, "{text}");
        }
    }
}

#[test]
fn debugger_sees_every_entry_and_exit() {
    let mut input = traced("1,2");
    assert_eq!(peek_pair(&mut input), Ok((1, 2)));
    let trace = input.debugger::<Trace>().unwrap();
    // the exit of `peek_pair` is taken after it rewound; the primitives are
    // parser functions too, and `number` tries one digit too many: the
    // digit that failed says what it looked for
    assert_eq!(
        trace.to_string(),
        "> peek_pair\n\
         \x20 > pair\n\
         \x20   > number\n\
         \x20     > digit\n\
         \x20     < digit ok 1:1-1:2\n\
         \x20     > digit\n\
         \x20       ? digit at 1:2\n\
         \x20     < digit failed 1:2-1:2\n\
         \x20   < number ok 1:1-1:2\n\
         \x20   > tag\n\
         \x20   < tag ok 1:2-1:3\n\
         \x20   > number\n\
         \x20     > digit\n\
         \x20     < digit ok 1:3-1:4\n\
         \x20     > digit\n\
         \x20       ? digit at 1:4\n\
         \x20     < digit failed 1:4-1:4\n\
         \x20   < number ok 1:3-1:4\n\
         \x20 < pair ok 1:1-1:4\n\
         < peek_pair ok 1:1-1:1\n"
    );

    let mut input = traced("1x");
    assert!(pair(&mut input).is_err());
    let trace = input.debugger::<Trace>().unwrap();
    assert_eq!(
        trace.to_string(),
        "> pair\n\
         \x20 > number\n\
         \x20   > digit\n\
         \x20   < digit ok 1:1-1:2\n\
         \x20   > digit\n\
         \x20     ? digit at 1:2\n\
         \x20   < digit failed 1:2-1:2\n\
         \x20 < number ok 1:1-1:2\n\
         \x20 > tag\n\
         \x20   ? `,` at 1:2\n\
         \x20 < tag failed 1:2-1:2\n\
         < pair failed 1:1-1:1\n"
    );
}

#[test]
fn parse_macros_see_the_enclosing_parser() {
    let mut input = Gulm::new("7;");
    assert_eq!(small(&mut input), Ok((7, span(0, 1), at(1))));

    let mut input = stacked("42;");
    let error: Error = small(&mut input).unwrap_err();
    assert_eq!((error.parser, error.position, error.message.as_ref()), ("small", at(2), "42 is too large"));
    assert_eq!(error.stack, [frame("small", 0, 2)]);
    assert_eq!(input.position(), at(2), "without `rewind` a failure keeps what was consumed");

    // A message of its own is made also while messages are muted: it is
    // recorded as the furthest failure, for `parse_expected!` to report.
    let mut input = Gulm::new("42;");
    input.emit_error = false;
    assert_eq!(small(&mut input).unwrap_err().message, "42 is too large");
    input.emit_error = true;
    assert_eq!(gulm::Error::furthest(&input, "p").to_string(), "1:3: p: 42 is too large");
}

#[test]
fn impl_trait_results_and_diverging_tails_type_check() {
    assert_eq!(digits(&mut Gulm::new("7")).map(|d| d.collect::<Vec<_>>()), Ok(vec![7]));
    let stack = digits(&mut stacked("x")).err().map(|e| e.stack).unwrap_or_default();
    assert_eq!(stack.last(), Some(&frame("digits", 0, 0)));
    assert_eq!(sketch(&mut Gulm::new("0")), Ok(0));
    assert!(std::panic::catch_unwind(|| sketch(&mut Gulm::new("1"))).is_err());
}
