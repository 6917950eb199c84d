//! A reader for HTTP request heads, written as a user of the runtime would,
//! and the errors it gives for the inputs that once read badly.

use std::cell::Cell;

use gulm::{
    alt, char_, integer, label, line_ending, many, optional, parse_error, parse_expected, parser, recognize, sep_by,
    sep_by1, switch, tag, tag_no_case, take_while, take_while1, Gulm, Options, Result,
};

type Input<'a> = Gulm<&'a str>;

#[derive(Debug, PartialEq)]
struct Head<'a> {
    method: &'a str,
    path: &'a str,
    query: Option<&'a str>,
    version: (u8, u8),
    length: Option<u64>,
    accept: Vec<&'a str>,
    others: Vec<(&'a str, &'a str)>,
}

fn token_char(c: char) -> bool {
    c.is_ascii_alphanumeric() || "!#$%&'*+-.^_`|~".contains(c)
}

#[parser]
fn token<'a>(input: &mut Input<'a>) -> Result<&'a str> {
    Ok(take_while1(token_char, "token")?)
}

#[parser]
fn blanks<'a>(input: &mut Input<'a>) -> Result<&'a str> {
    Ok(take_while(|c| c == ' ' || c == '\t')?)
}

#[parser]
fn request_line<'a>(input: &mut Input<'a>) -> Result<(&'a str, &'a str, Option<&'a str>, (u8, u8))> {
    let method = token()?;
    char_(' ')?;
    let path = take_while1(|c| c > ' ' && c != '?' && c != '\u{7f}', "request target")?;
    let query = optional(|i| {
        char_(i, '?')?;
        take_while(i, |c| c > ' ' && c != '\u{7f}')
    })?;
    char_(' ')?;
    tag("HTTP/")?;
    let major = integer::<_, u8>()?;
    char_('.')?;
    let minor = integer::<_, u8>()?;
    line_ending()?;
    Ok((method, path, query, (major, minor)))
}

/// A number after optional blanks.
#[parser]
fn length(input: &mut Input) -> Result<u64> {
    blanks()?;
    Ok(integer()?)
}

#[parser]
fn content_length(input: &mut Input) -> Result<u64> {
    switch! {
        n @ length() => {
            blanks()?;
            line_ending()?;
            Ok(n)
        },
        line_ending() => parse_error!("Content-Length without a value"),
        _ => parse_expected!(),
    }
}

#[parser]
fn media_type<'a>(input: &mut Input<'a>) -> Result<&'a str> {
    let start = input.position().offset;
    token()?;
    char_('/')?;
    token()?;
    Ok(&input.source()[start..input.position().offset])
}

#[parser]
fn accept<'a>(input: &mut Input<'a>) -> Result<Vec<&'a str>> {
    blanks()?;
    let types = sep_by1(
        |i| label(i, "media type", media_type),
        |i| {
            blanks(i)?;
            char_(i, ',')?;
            blanks(i)
        },
    )?;
    blanks()?;
    line_ending()?;
    Ok(types)
}

#[parser]
fn other_value<'a>(input: &mut Input<'a>) -> Result<&'a str> {
    blanks()?;
    let value = take_while(|c| c != '\r' && c != '\n')?;
    line_ending()?;
    Ok(value.trim_end())
}

#[parser]
fn head<'a>(input: &mut Input<'a>) -> Result<Head<'a>> {
    let (method, path, query, version) = request_line()?;
    let mut head = Head { method, path, query, version, length: None, accept: Vec::new(), others: Vec::new() };
    loop {
        switch! {
            line_ending() => break,
            tag_no_case("content-length:") => head.length = Some(content_length()?),
            tag_no_case("accept:") => head.accept = accept()?,
            name @ token() => {
                char_(':')?;
                head.others.push((name, other_value()?));
            },
            _ => parse_expected!(),
        }
    }
    Ok(head)
}

fn stacked(text: &str) -> Input<'_> {
    Gulm::with_options(text, Options { debugger: None, stacked_context: true, ..Options::default() })
}

#[test]
fn a_good_head_reads_whole() {
    let text = "GET /search?q=gulm HTTP/1.1\r\nHost: example.org \r\naccept: text/html, text/plain  \r\nContent-Length: 12\r\n\r\n";
    let parsed = head(&mut stacked(text)).unwrap();
    assert_eq!(
        parsed,
        Head {
            method: "GET",
            path: "/search",
            query: Some("q=gulm"),
            version: (1, 1),
            length: Some(12),
            accept: vec!["text/html", "text/plain"],
            others: vec![("Host", "example.org")],
        }
    );
}

#[test]
fn the_friction_cases_read_as_a_user_expects() {
    const LINE: &str = "GET / HTTP/1.1\r\n";
    // (what, input after the request line unless it has its own, the first
    // line of the report, the chain of rules below the caret: from the
    // innermost rule out, each with its start)
    let cases: &[(&str, String, &str, &str)] = &[
        (
            "an overflow inside a switch arm",
            format!("{LINE}Content-Length: 99999999999999999999999\r\n\r\n"),
            "2:17: length: integer `99999999999999999999999` does not fit in u64",
            "  = in length at 2:16\n  = in content_length at 2:16\n  = in head at 1:1",
        ),
        (
            "a bad character after a number in a switch arm",
            format!("{LINE}Content-Length: 2x\r\n\r\n"),
            "2:18: content_length: expected line ending, found `x`",
            "  = in content_length at 2:16\n  = in head at 1:1",
        ),
        (
            "`?` after an optional part",
            "GET /a\tHTTP/1.1\r\n\r\n".to_string(),
            "1:7: request_line: expected `?` or ` `, found tab",
            "  = in request_line at 1:1\n  = in head at 1:1",
        ),
        (
            "trailing blanks, then something else, after a separated list",
            format!("{LINE}Accept: text/html  x\r\n\r\n"),
            "2:20: accept: expected `,` or line ending, found `x`",
            "  = in accept at 2:8\n  = in head at 1:1",
        ),
        (
            "a label names what was expected once, and the rules inside it stay in the chain",
            format!("{LINE}Accept: ,\r\n\r\n"),
            "2:9: accept: expected media type, found `,`",
            "  = in token at 2:9\n  = in media_type at 2:9\n  = in accept at 2:8\n  = in head at 1:1",
        ),
        (
            "the headline names the user's rule, not the primitive",
            format!("{LINE}Host example.org\r\n\r\n"),
            "2:5: head: expected `:`, found ` `",
            "  = in head at 1:1",
        ),
        (
            "a line ending where the request line goes on",
            "GET /\r\n\r\n".to_string(),
            "1:6: request_line: expected `?` or ` `, found line ending",
            "  = in request_line at 1:1\n  = in head at 1:1",
        ),
        (
            "a lone carriage return",
            "GET / HTTP/1.1\r\r\n".to_string(),
            "1:15: request_line: expected line ending, found carriage return",
            "  = in request_line at 1:1\n  = in head at 1:1",
        ),
        (
            "the end of the input before the empty line",
            format!("{LINE}Host: a\r\n"),
            "3:1: head: expected line ending, `content-length:`, `accept:` or token, found end of input",
            "  = in head at 1:1",
        ),
    ];
    for (what, text, headline, chain) in cases {
        let error = head(&mut stacked(text)).unwrap_err();
        let report = error.report(text);
        let mut lines = report.lines();
        assert_eq!(lines.next(), Some(*headline), "{what}");
        // The source line and the caret, then the chain.
        let rest: Vec<&str> = lines.skip(3).collect();
        assert_eq!(rest.join("\n"), *chain, "{what}");
    }
}

/// The same head read by three rules, request → header → media_range, each
/// a function of its own: the chain holds them all with their starts.
#[parser]
fn media_range<'a>(input: &mut Input<'a>) -> Result<&'a str> {
    Ok(recognize(|i| {
        token(i)?;
        char_(i, '/')?;
        token(i)
    })?)
}

#[parser]
fn header<'a>(input: &mut Input<'a>) -> Result<(&'a str, Vec<&'a str>)> {
    let name = token()?;
    char_(':')?;
    blanks()?;
    let values = sep_by1(media_range, |i| {
        char_(i, ',')?;
        blanks(i)
    })?;
    line_ending()?;
    Ok((name, values))
}

#[parser]
fn request<'a>(input: &mut Input<'a>) -> Result<Vec<(&'a str, Vec<&'a str>)>> {
    request_line()?;
    let mut headers = Vec::new();
    loop {
        switch! {
            line_ending() => break,
            h @ header() => headers.push(h),
            _ => parse_expected!(),
        }
    }
    Ok(headers)
}

#[test]
fn the_chain_holds_every_rule_from_the_failure_out() {
    let cases = [
        (
            "GET / HTTP/1.1\r\nAccept: a/b\r\nAccept: text/html, image/\r\n\r\n",
            "3:26: token: expected token, found line ending",
            "  = in token at 3:26\n  = in media_range at 3:20\n  = in header at 3:1\n  = in request at 1:1",
        ),
        (
            "GET / HTTP/1.1\r\nHost example.org\r\n\r\n",
            "2:5: header: expected `:`, found ` `",
            "  = in header at 2:1\n  = in request at 1:1",
        ),
    ];
    for (text, headline, chain) in cases {
        let report = request(&mut stacked(text)).unwrap_err().report(text);
        let mut lines = report.lines();
        assert_eq!(lines.next(), Some(headline), "{text:?}");
        assert_eq!(lines.skip(3).collect::<Vec<_>>().join("\n"), chain, "{text:?}");
    }
}

thread_local! {
    static CALLS: Cell<usize> = const { Cell::new(0) };
}

/// The innermost parser of the nesting below: counts its calls, reads one
/// `a`, then needs a `;`.
fn counted(input: &mut Input) -> Result<char> {
    CALLS.with(|calls| calls.set(calls.get() + 1));
    char_(input, 'a')?;
    char_(input, ';')
}

/// `optional`, `alt`, `sep_by` and `many` around `counted`, over and over,
/// `levels` deep.
fn nested(input: &mut Input, levels: usize) -> Result<usize> {
    if levels == 0 {
        return counted(input).map(|_| 1);
    }
    let inner = |i: &mut Input| nested(i, levels - 1);
    match levels % 4 {
        0 => optional(input, inner).map(|n| n.unwrap_or(0)),
        1 => alt(input, (inner, |i: &mut Input| char_(i, '!').map(|_| 0))),
        2 => sep_by(input, inner, |i| char_(i, ',')).map(|v| v.len()),
        _ => many(input, inner).map(|v| v.len()),
    }
}

#[test]
fn every_parser_runs_once_per_attempt_however_deeply_nested() {
    for emit in [true, false] {
        CALLS.with(|calls| calls.set(0));
        let mut input = Gulm::new("a;,a;,ax");
        input.emit_error = emit;
        let error = nested(&mut input, 12).unwrap_err();
        // Two items of the innermost list match, the third fails after
        // its `a`: three attempts, three calls.
        assert_eq!(CALLS.with(Cell::get), 3, "emit {emit}");
        if emit {
            assert_eq!(error.to_string(), "1:8: char_: expected `;`, found `x`");
        }
    }
}
