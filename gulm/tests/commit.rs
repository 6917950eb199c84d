//! `cut` against the rules that would otherwise back off a failure or
//! report a further one.

use gulm::{
    alt, char_, cut, digit, many, optional, parse_error, parse_expected, parser, repeat, sep_by, switch, ws, Gulm,
    Result,
};

/// `(1234)`, rewinding: on `(1234;` it fails further in than anything else.
#[parser(rewind)]
fn group(input: &mut Gulm<&str>) -> Result<()> {
    char_('(')?;
    repeat(4..=4, digit)?;
    char_(')')?;
    Ok(())
}

#[parser]
fn item(input: &mut Gulm<&str>) -> Result<char> {
    switch! {
        group() => Ok('g'),
        char_('(') => Ok(cut(|i| char_(i, 'x'))?),
        _ => parse_expected!(),
    }
}

#[parser]
fn uncommitted(input: &mut Gulm<&str>) -> Result<char> {
    switch! {
        group() => Ok('g'),
        char_('(') => Ok(char_('x')?),
        _ => parse_expected!(),
    }
}

#[test]
fn a_failure_after_cut_is_final() {
    // Without `cut`, the deep failure of `group` at 1:6 is reported.
    let error = uncommitted(&mut Gulm::new("(1234;")).unwrap_err();
    assert_eq!(error.to_string(), "1:6: char_: expected `)`, found `;`");
    // With it, the committed failure at 1:2 stays in its place, whether
    // the item runs with messages or muted inside a combinator.
    let error = item(&mut Gulm::new("(1234;")).unwrap_err();
    assert_eq!((error.to_string().as_str(), error.is_cut()), ("1:2: char_: expected `x`, found `1`", true));
    let error = sep_by(&mut Gulm::new("(1234;"), item, |i| char_(i, ',')).unwrap_err();
    assert_eq!(error.to_string(), "1:2: char_: expected `x`, found `1`");

    // Where the trying combinators would back off a failure at the start,
    // they pass a committed one on.
    let committed = |i: &mut Gulm<&str>| cut(i, digit);
    assert!(optional(&mut Gulm::new("x"), committed).is_err());
    assert!(many(&mut Gulm::new("1x"), committed).is_err());
    assert!(alt(&mut Gulm::new("x"), (committed, |i: &mut Gulm<&str>| char_(i, 'x'))).is_err());
    // A later "expected …" error, before it, reports the committed failure.
    let mut input = Gulm::new("1x");
    assert!(committed_pair(&mut input).is_err());
    assert_eq!(input.position().offset, 0);
    assert_eq!(char_(&mut input, 'y').unwrap_err().to_string(), "1:2: char_: expected digit, found `x`");
}

#[parser(rewind)]
fn committed_pair(input: &mut Gulm<&str>) -> Result<(char, char)> {
    let first = digit()?;
    Ok((first, cut(digit)?))
}

/// A digit after optional blanks.
#[parser]
fn spaced_digit(input: &mut Gulm<&str>) -> Result<char> {
    ws()?;
    Ok(digit()?)
}

/// Blanks, then a complaint of its own.
#[parser]
fn spaced_complaint(input: &mut Gulm<&str>) -> Result<char> {
    ws()?;
    parse_error!("no digit here")
}

#[parser]
fn after_blanks(input: &mut Gulm<&str>, complain: bool) -> Result<String> {
    if complain {
        return Ok(switch! {
            c @ spaced_complaint() => format!("digit {c}"),
            _ => format!("default at {}", input.position()),
        });
    }
    Ok(switch! {
        c @ spaced_digit() => format!("digit {c}"),
        _ => format!("default at {}", input.position()),
    })
}

#[parser]
fn cut_at_start(input: &mut Gulm<&str>) -> Result<char> {
    Ok(switch! {
        c @ cut(digit) => c,
        _ => '_',
    })
}

#[test]
fn a_switch_arm_ends_the_switch_unless_it_failed_where_it_started_or_after_blanks_only() {
    // (complain, text, result): an expectation after blanks only did not
    // match, and the switch goes on where the blanks end; a message of its
    // own after them ends it.
    let cases = [
        (false, "  7", Ok("digit 7")),
        (false, "  x", Ok("default at 1:3")),
        (true, "  x", Err("1:3: spaced_complaint: no digit here")),
    ];
    for (complain, text, expected) in cases {
        let got = after_blanks(&mut Gulm::new(text), complain).map_err(|e| e.to_string());
        assert_eq!(got, expected.map(String::from).map_err(String::from), "{text:?}");
    }
    // `cut` ends it though nothing was consumed.
    let error = cut_at_start(&mut Gulm::new("x")).unwrap_err();
    assert_eq!((error.to_string().as_str(), error.is_cut()), ("1:1: digit: expected digit, found `x`", true));
}
