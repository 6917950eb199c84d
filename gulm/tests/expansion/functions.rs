// Parser functions whose expansion `expanded.rs` runs and whose expanded
// text `functions.expanded.rs` holds, as `gulm-expand` prints it (without
// `--fmt`, so that the text does not follow rustfmt's versions).
// The end-to-end tests (tests/e2e/tests/viewer.rs) compare the two; after a
// meant change of the generated code,
// `GULM_BLESS=1 cargo test -p gulm_e2e --test viewer` rewrites the expected
// file (see the README's "Layout").

#[parser]
fn number<I: AsRef<str>>(input: &mut Gulm<I>) -> Result<u32> {
    let first = digit()?;
    let mut n = first.to_digit(10).unwrap();
    loop {
        switch! { d @ digit() => n = 10 * n + d.to_digit(10).unwrap(), _ => break }
    }
    Ok(n)
}

// The function's own inline attribute stands in place of the wrapper's.
#[parser(rewind)]
#[inline(never)]
fn pair(input: &mut Gulm<&str>) -> Result<(u32, u32)> {
    let a = number()?;
    tag(",")?;
    let b = number()?;
    Ok((a, b))
}

#[parser(rewind, peek)]
fn peek_pair<'a>(input: &mut Gulm<&'a str>) -> Result<(u32, u32)> {
    let p = pair()?;
    Ok(p)
}

#[parser]
fn small(input: &mut Gulm<&str>) -> Result<(u32, Span, Position)> {
    let n = number()?;
    if n > 9 {
        parse_error!("{} is too large", n);
    }
    Ok((n, parse_span!(), parse_position!()))
}

// An `impl Trait` result, which the wrapper's closure cannot declare.
#[parser]
fn digits(input: &mut Gulm<&str>) -> Result<impl Iterator<Item = u32>> {
    let d = digit()?;
    Ok(d.to_digit(10).into_iter())
}

// A diverging tail, which the result conversion must not wrap.
#[parser]
fn sketch(input: &mut Gulm<&str>) -> Result<u32> {
    if digit()? == '0' {
        return Ok(0);
    }
    todo!()
}
