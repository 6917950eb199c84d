#[allow(clippy::all, clippy::pedantic, clippy::nursery)]
#[inline]
fn number<I: AsRef<str>>(input: &mut Gulm<I>) -> Result<u32> {
    let ___info = gulm::input::ParserInfo { name: "number", raw: false };
    if let Some(ref mut ___debugger) = input.options.debugger {
        ___debugger.on_entry(&___info);
    }
    let mut ___mark = gulm::input::Input::mark(input, &___info);
    let mut ___res: Result<u32> = (|____parse_parser_info: &gulm::input::ParserInfo, ____parse_parse_marker: &mut _| -> Result<u32> {
        use gulm::result::IntoResult;
        IntoResult::into_result({
            let first = digit(input).map_err::<_, fn(_) -> _>(|e| e.into())?;
            let mut n = first.to_digit(10).unwrap();
            loop {
                {
                    let mut ___failure = None;
                    if let Some(___error) = ___failure {
                        return Err(___error);
                    }
                    if let Some(d) = {
                        if let None = ___failure {
                            input.begin_arm().with(digit(input)).end(input, &mut ___failure)
                        } else { None }
                    }
                    { n = 10 * n + d.to_digit(10).unwrap() } else {
                        match ___failure {
                            None => break,
                            Some(___error) => return Err(___error),
                        }
                    }
                }
            }
            Ok(n)
        })
    })(&___info, &mut ___mark);
    match ___res {
        Ok(_) => {},
        Err(ref mut ___e) if input.options.stacked_context => {
            let ___ctxt = gulm::input::Input::context(input, ___mark);
            ___e.push_info(___info, ___ctxt);
        },
        Err(_) => {},
    }
    if input.options.debugger.is_some() {
        let ___ctxt = gulm::input::Input::context(input, ___mark);
        if let Some(ref mut ___debugger) = input.options.debugger {
            ___debugger.on_exit(&___info, ___res.is_ok(), ___ctxt);
        }
    }
    ___res
}

#[allow(clippy::all, clippy::pedantic, clippy::nursery)]
#[inline(never)]
fn pair(input: &mut Gulm<&str>) -> Result<(u32, u32)> {
    let ___info = gulm::input::ParserInfo { name: "pair", raw: false };
    if let Some(ref mut ___debugger) = input.options.debugger {
        ___debugger.on_entry(&___info);
    }
    let mut ___mark = gulm::input::Input::mark(input, &___info);
    let mut ___res: Result<(u32, u32)> = (|____parse_parser_info: &gulm::input::ParserInfo, ____parse_parse_marker: &mut _| -> Result<(u32, u32)> {
        use gulm::result::IntoResult;
        IntoResult::into_result({
            let a = number(input).map_err::<_, fn(_) -> _>(|e| e.into())?;
            tag(input, ",").map_err::<_, fn(_) -> _>(|e| e.into())?;
            let b = number(input).map_err::<_, fn(_) -> _>(|e| e.into())?;
            Ok((a, b))
        })
    })(&___info, &mut ___mark);
    match ___res {
        Ok(_) => {},
        Err(ref mut ___e) if input.options.stacked_context => {
            let ___ctxt = gulm::input::Input::context(input, ___mark);
            ___e.push_info(___info, ___ctxt);
            <Gulm<&str> as gulm::input::Rewind>::rewind_to(input, ___mark);
        },
        Err(_) => {
            <Gulm<&str> as gulm::input::Rewind>::rewind_to(input, ___mark);
        },
    }
    if input.options.debugger.is_some() {
        let ___ctxt = gulm::input::Input::context(input, ___mark);
        if let Some(ref mut ___debugger) = input.options.debugger {
            ___debugger.on_exit(&___info, ___res.is_ok(), ___ctxt);
        }
    }
    ___res
}

#[allow(clippy::all, clippy::pedantic, clippy::nursery)]
#[inline]
fn peek_pair<'a>(input: &mut Gulm<&'a str>) -> Result<(u32, u32)> {
    let ___info = gulm::input::ParserInfo { name: "peek_pair", raw: false };
    if let Some(ref mut ___debugger) = input.options.debugger {
        ___debugger.on_entry(&___info);
    }
    let mut ___mark = gulm::input::Input::mark(input, &___info);
    let mut ___res: Result<(u32, u32)> = (|____parse_parser_info: &gulm::input::ParserInfo, ____parse_parse_marker: &mut _| -> Result<(u32, u32)> {
        use gulm::result::IntoResult;
        IntoResult::into_result({
            let p = pair(input).map_err::<_, fn(_) -> _>(|e| e.into())?;
            Ok(p)
        })
    })(&___info, &mut ___mark);
    match ___res {
        Ok(_) => {
            <Gulm<&'a str> as gulm::input::Rewind>::rewind_to(input, ___mark);
        },
        Err(ref mut ___e) if input.options.stacked_context => {
            let ___ctxt = gulm::input::Input::context(input, ___mark);
            ___e.push_info(___info, ___ctxt);
            <Gulm<&'a str> as gulm::input::Rewind>::rewind_to(input, ___mark);
        },
        Err(_) => {
            <Gulm<&'a str> as gulm::input::Rewind>::rewind_to(input, ___mark);
        },
    }
    if input.options.debugger.is_some() {
        let ___ctxt = gulm::input::Input::context(input, ___mark);
        if let Some(ref mut ___debugger) = input.options.debugger {
            ___debugger.on_exit(&___info, ___res.is_ok(), ___ctxt);
        }
    }
    ___res
}

#[allow(clippy::all, clippy::pedantic, clippy::nursery)]
#[inline]
fn small(input: &mut Gulm<&str>) -> Result<(u32, Span, Position)> {
    let ___info = gulm::input::ParserInfo { name: "small", raw: false };
    if let Some(ref mut ___debugger) = input.options.debugger {
        ___debugger.on_entry(&___info);
    }
    let mut ___mark = gulm::input::Input::mark(input, &___info);
    let mut ___res: Result<(u32, Span, Position)> = (|____parse_parser_info: &gulm::input::ParserInfo, ____parse_parse_marker: &mut _| -> Result<(u32, Span, Position)> {
        use gulm::result::IntoResult;
        IntoResult::into_result({
            let n = number(input).map_err::<_, fn(_) -> _>(|e| e.into())?;
            if n > 9 {
                parse_error!([____parse_parser_info; input; ____parse_parse_marker; Result<(u32, Span, Position)>] "{} is too large", n);
            }
            Ok((n, parse_span!([____parse_parser_info; input; ____parse_parse_marker; Result<(u32, Span, Position)>]), parse_position!([____parse_parser_info; input; ____parse_parse_marker; Result<(u32, Span, Position)>])))
        })
    })(&___info, &mut ___mark);
    match ___res {
        Ok(_) => {},
        Err(ref mut ___e) if input.options.stacked_context => {
            let ___ctxt = gulm::input::Input::context(input, ___mark);
            ___e.push_info(___info, ___ctxt);
        },
        Err(_) => {},
    }
    if input.options.debugger.is_some() {
        let ___ctxt = gulm::input::Input::context(input, ___mark);
        if let Some(ref mut ___debugger) = input.options.debugger {
            ___debugger.on_exit(&___info, ___res.is_ok(), ___ctxt);
        }
    }
    ___res
}

#[allow(clippy::all, clippy::pedantic, clippy::nursery)]
#[inline]
fn digits(input: &mut Gulm<&str>) -> Result<impl Iterator<Item = u32>> {
    let ___info = gulm::input::ParserInfo { name: "digits", raw: false };
    if let Some(ref mut ___debugger) = input.options.debugger {
        ___debugger.on_entry(&___info);
    }
    let mut ___mark = gulm::input::Input::mark(input, &___info);
    let mut ___res: Result<_> = (|____parse_parser_info: &gulm::input::ParserInfo, ____parse_parse_marker: &mut _| {
        use gulm::result::IntoResult;
        IntoResult::into_result({
            let d = digit(input).map_err::<_, fn(_) -> _>(|e| e.into())?;
            Ok(d.to_digit(10).into_iter())
        })
    })(&___info, &mut ___mark);
    match ___res {
        Ok(_) => {},
        Err(ref mut ___e) if input.options.stacked_context => {
            let ___ctxt = gulm::input::Input::context(input, ___mark);
            ___e.push_info(___info, ___ctxt);
        },
        Err(_) => {},
    }
    if input.options.debugger.is_some() {
        let ___ctxt = gulm::input::Input::context(input, ___mark);
        if let Some(ref mut ___debugger) = input.options.debugger {
            ___debugger.on_exit(&___info, ___res.is_ok(), ___ctxt);
        }
    }
    ___res
}

#[allow(clippy::all, clippy::pedantic, clippy::nursery)]
#[inline]
fn sketch(input: &mut Gulm<&str>) -> Result<u32> {
    let ___info = gulm::input::ParserInfo { name: "sketch", raw: false };
    if let Some(ref mut ___debugger) = input.options.debugger {
        ___debugger.on_entry(&___info);
    }
    let mut ___mark = gulm::input::Input::mark(input, &___info);
    let mut ___res: Result<u32> = (|____parse_parser_info: &gulm::input::ParserInfo, ____parse_parse_marker: &mut _| -> Result<u32> {
        {
            if digit(input).map_err::<_, fn(_) -> _>(|e| e.into())? == '0' {
                return Ok(0);
            }
            todo!()
        }
    })(&___info, &mut ___mark);
    match ___res {
        Ok(_) => {},
        Err(ref mut ___e) if input.options.stacked_context => {
            let ___ctxt = gulm::input::Input::context(input, ___mark);
            ___e.push_info(___info, ___ctxt);
        },
        Err(_) => {},
    }
    if input.options.debugger.is_some() {
        let ___ctxt = gulm::input::Input::context(input, ___mark);
        if let Some(ref mut ___debugger) = input.options.debugger {
            ___debugger.on_exit(&___info, ___res.is_ok(), ___ctxt);
        }
    }
    ___res
}
