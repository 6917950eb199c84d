//! Parser functions written out the way `#[parser]` and `switch!` expand
//! them, to prove that the runtime provides everything that code names and
//! that type inference goes through. Above each function is the source it
//! stands for.

use gulm::{digit, tag, Error, Frame, Gulm, Options, ParserInfo, Position, Result, Span, Trace};

// #[parser]
// fn number<I: AsRef<str>>(input: &mut Gulm<I>) -> Result<u32> {
//     let first = digit()?;
//     let mut n = first.to_digit(10).unwrap();
//     loop {
//         switch! { d @ digit() => n = 10 * n + d.to_digit(10).unwrap(), _ => break }
//     }
//     Ok(n)
// }
#[allow(clippy::all, clippy::pedantic, clippy::nursery)]
#[inline]
fn number<I: AsRef<str>>(input: &mut Gulm<I>) -> Result<u32> {
    let ___info = gulm::input::ParserInfo { name: "number", raw: false };
    if let Some(ref mut ___debugger) = input.options.debugger {
        ___debugger.on_entry(&___info);
    }
    let mut ___mark = gulm::input::Input::mark(input, &___info);
    let mut ___res: Result<u32> = (|____parse_parser_info: &gulm::input::ParserInfo,
                                    ____parse_parse_marker: &mut _| -> Result<u32> {
        use gulm::result::IntoResult;
        IntoResult::into_result({
            let first = digit(input).map_err::<_, fn(_) -> _>(|e| e.into())?;
            let mut n = first.to_digit(10).unwrap();
            loop {
                if let Some(d) = {
                    let ___preserve_error = input.emit_error;
                    input.emit_error = false;
                    let ___call_result = digit(input);
                    input.emit_error = ___preserve_error;
                    ___call_result
                }
                .ok()
                {
                    n = 10 * n + d.to_digit(10).unwrap()
                } else {
                    break
                }
            }
            Ok(n)
        })
    })(&___info, &mut ___mark);
    match ___res {
        Ok(_) => {}
        Err(ref mut ___e) if input.options.stacked_context => {
            let ___ctxt = gulm::input::Input::context(input, ___mark);
            ___e.push_info(___info, ___ctxt);
        }
        Err(_) => {}
    }
    if input.options.debugger.is_some() {
        let ___ctxt = gulm::input::Input::context(input, ___mark);
        if let Some(ref mut ___debugger) = input.options.debugger {
            ___debugger.on_exit(&___info, ___res.is_ok(), ___ctxt);
        }
    }
    ___res
}

// #[parser(rewind)]
// fn pair(input: &mut Gulm<&str>) -> Result<(u32, u32)> {
//     let a = number()?;
//     tag(",")?;
//     let b = number()?;
//     Ok((a, b))
// }
#[allow(clippy::all, clippy::pedantic, clippy::nursery)]
#[inline]
fn pair(input: &mut Gulm<&str>) -> Result<(u32, u32)> {
    let ___info = gulm::input::ParserInfo { name: "pair", raw: false };
    if let Some(ref mut ___debugger) = input.options.debugger {
        ___debugger.on_entry(&___info);
    }
    let mut ___mark = gulm::input::Input::mark(input, &___info);
    let mut ___res: Result<(u32, u32)> = (|____parse_parser_info: &gulm::input::ParserInfo,
                                           ____parse_parse_marker: &mut _| -> Result<(u32, u32)> {
        use gulm::result::IntoResult;
        IntoResult::into_result({
            let a = number(input).map_err::<_, fn(_) -> _>(|e| e.into())?;
            tag(input, ",").map_err::<_, fn(_) -> _>(|e| e.into())?;
            let b = number(input).map_err::<_, fn(_) -> _>(|e| e.into())?;
            Ok((a, b))
        })
    })(&___info, &mut ___mark);
    match ___res {
        Ok(_) => {}
        Err(ref mut ___e) if input.options.stacked_context => {
            let ___ctxt = gulm::input::Input::context(input, ___mark);
            ___e.push_info(___info, ___ctxt);
            <Gulm<&str> as gulm::input::Rewind>::rewind_to(input, ___mark);
        }
        Err(_) => {
            <Gulm<&str> as gulm::input::Rewind>::rewind_to(input, ___mark);
        }
    }
    if input.options.debugger.is_some() {
        let ___ctxt = gulm::input::Input::context(input, ___mark);
        if let Some(ref mut ___debugger) = input.options.debugger {
            ___debugger.on_exit(&___info, ___res.is_ok(), ___ctxt);
        }
    }
    ___res
}

// #[parser(rewind, peek)]
// fn peek_pair<'a>(input: &mut Gulm<&'a str>) -> Result<(u32, u32)> {
//     let p = pair()?;
//     Ok(p)
// }
#[allow(clippy::all, clippy::pedantic, clippy::nursery)]
#[inline]
fn peek_pair<'a>(input: &mut Gulm<&'a str>) -> Result<(u32, u32)> {
    let ___info = gulm::input::ParserInfo { name: "peek_pair", raw: false };
    if let Some(ref mut ___debugger) = input.options.debugger {
        ___debugger.on_entry(&___info);
    }
    let mut ___mark = gulm::input::Input::mark(input, &___info);
    let mut ___res: Result<(u32, u32)> = (|____parse_parser_info: &gulm::input::ParserInfo,
                                           ____parse_parse_marker: &mut _| -> Result<(u32, u32)> {
        use gulm::result::IntoResult;
        IntoResult::into_result({
            let p = pair(input).map_err::<_, fn(_) -> _>(|e| e.into())?;
            Ok(p)
        })
    })(&___info, &mut ___mark);
    match ___res {
        Ok(_) => {
            <Gulm<&'a str> as gulm::input::Rewind>::rewind_to(input, ___mark);
        }
        Err(ref mut ___e) if input.options.stacked_context => {
            let ___ctxt = gulm::input::Input::context(input, ___mark);
            ___e.push_info(___info, ___ctxt);
            <Gulm<&'a str> as gulm::input::Rewind>::rewind_to(input, ___mark);
        }
        Err(_) => {
            <Gulm<&'a str> as gulm::input::Rewind>::rewind_to(input, ___mark);
        }
    }
    if input.options.debugger.is_some() {
        let ___ctxt = gulm::input::Input::context(input, ___mark);
        if let Some(ref mut ___debugger) = input.options.debugger {
            ___debugger.on_exit(&___info, ___res.is_ok(), ___ctxt);
        }
    }
    ___res
}

// #[parser]
// fn small(input: &mut Gulm<&str>) -> Result<(u32, Span, Position)> {
//     let n = number()?;
//     if n > 9 {
//         parse_error!("{} is too large", n);
//     }
//     Ok((n, parse_span!(), parse_position!()))
// }
#[allow(clippy::all, clippy::pedantic, clippy::nursery)]
#[inline]
fn small(input: &mut Gulm<&str>) -> Result<(u32, Span, Position)> {
    let ___info = gulm::input::ParserInfo { name: "small", raw: false };
    if let Some(ref mut ___debugger) = input.options.debugger {
        ___debugger.on_entry(&___info);
    }
    let mut ___mark = gulm::input::Input::mark(input, &___info);
    let mut ___res: Result<(u32, Span, Position)> = (|____parse_parser_info: &gulm::input::ParserInfo,
                                                      ____parse_parse_marker: &mut _| -> Result<(u32, Span, Position)> {
        use gulm::result::IntoResult;
        IntoResult::into_result({
            let n = number(input).map_err::<_, fn(_) -> _>(|e| e.into())?;
            if n > 9 {
                gulm::parse_error!([____parse_parser_info; input; ____parse_parse_marker; Result<(u32, Span, Position)>] "{} is too large", n);
            }
            Ok((
                n,
                gulm::parse_span!([____parse_parser_info; input; ____parse_parse_marker; Result<(u32, Span, Position)>]),
                gulm::parse_position!([____parse_parser_info; input; ____parse_parse_marker; Result<(u32, Span, Position)>]),
            ))
        })
    })(&___info, &mut ___mark);
    match ___res {
        Ok(_) => {}
        Err(ref mut ___e) if input.options.stacked_context => {
            let ___ctxt = gulm::input::Input::context(input, ___mark);
            ___e.push_info(___info, ___ctxt);
        }
        Err(_) => {}
    }
    if input.options.debugger.is_some() {
        let ___ctxt = gulm::input::Input::context(input, ___mark);
        if let Some(ref mut ___debugger) = input.options.debugger {
            ___debugger.on_exit(&___info, ___res.is_ok(), ___ctxt);
        }
    }
    ___res
}

// #[parser]
// fn digits(input: &mut Gulm<&str>) -> Result<impl Iterator<Item = u32>> {
//     let d = digit()?;
//     Ok(d.to_digit(10).into_iter())
// }
// (`___res` states the type with `_` for the `impl Trait`, which the
// closure cannot declare.)
#[allow(clippy::all, clippy::pedantic, clippy::nursery)]
#[inline]
fn digits(input: &mut Gulm<&str>) -> Result<impl Iterator<Item = u32>> {
    let ___info = gulm::input::ParserInfo { name: "digits", raw: false };
    if let Some(ref mut ___debugger) = input.options.debugger {
        ___debugger.on_entry(&___info);
    }
    let mut ___mark = gulm::input::Input::mark(input, &___info);
    let mut ___res: Result<_> = (|____parse_parser_info: &gulm::input::ParserInfo,
                                  ____parse_parse_marker: &mut _| {
        use gulm::result::IntoResult;
        IntoResult::into_result({
            let d = digit(input).map_err::<_, fn(_) -> _>(|e| e.into())?;
            Ok(d.to_digit(10).into_iter())
        })
    })(&___info, &mut ___mark);
    match ___res {
        Ok(_) => {}
        Err(ref mut ___e) if input.options.stacked_context => {
            let ___ctxt = gulm::input::Input::context(input, ___mark);
            ___e.push_info(___info, ___ctxt);
        }
        Err(_) => {}
    }
    if input.options.debugger.is_some() {
        let ___ctxt = gulm::input::Input::context(input, ___mark);
        if let Some(ref mut ___debugger) = input.options.debugger {
            ___debugger.on_exit(&___info, ___res.is_ok(), ___ctxt);
        }
    }
    ___res
}

// #[parser]
// fn sketch(input: &mut Gulm<&str>) -> Result<u32> {
//     if digit()? == '0' {
//         return Ok(0);
//     }
//     todo!()
// }
// (The tail diverges: the closure's body is the block, without the
// conversion, whose argument would take the never type for `()`.)
#[allow(clippy::all, clippy::pedantic, clippy::nursery)]
#[inline]
fn sketch(input: &mut Gulm<&str>) -> Result<u32> {
    let ___info = gulm::input::ParserInfo { name: "sketch", raw: false };
    if let Some(ref mut ___debugger) = input.options.debugger {
        ___debugger.on_entry(&___info);
    }
    let mut ___mark = gulm::input::Input::mark(input, &___info);
    let mut ___res: Result<u32> = (|____parse_parser_info: &gulm::input::ParserInfo,
                                    ____parse_parse_marker: &mut _| -> Result<u32> {
        {
            if digit(input).map_err::<_, fn(_) -> _>(|e| e.into())? == '0' {
                return Ok(0);
            }
            todo!()
        }
    })(&___info, &mut ___mark);
    match ___res {
        Ok(_) => {}
        Err(ref mut ___e) if input.options.stacked_context => {
            let ___ctxt = gulm::input::Input::context(input, ___mark);
            ___e.push_info(___info, ___ctxt);
        }
        Err(_) => {}
    }
    if input.options.debugger.is_some() {
        let ___ctxt = gulm::input::Input::context(input, ___mark);
        if let Some(ref mut ___debugger) = input.options.debugger {
            ___debugger.on_exit(&___info, ___res.is_ok(), ___ctxt);
        }
    }
    ___res
}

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
    Gulm::with_options(text, Options { debugger: None, stacked_context: true })
}

fn traced(text: &str) -> Gulm<&str> {
    Gulm::with_options(text, Options { debugger: Some(Box::new(Trace::new())), stacked_context: false })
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
