//! `cut` against the rules that would otherwise back off a failure or
//! report a further one.

use gulm::{alt, char_, cut, digit, many, optional, parse_expected, parser, repeat, sep_by, switch, Gulm, Result};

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
