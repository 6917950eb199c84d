//! The program that .ci/package.sh builds against the packaged crates: sums
//! with parentheses and unary minus, through `#[parser]`, `switch!`,
//! `parse_error!`, the combinators and the error report.

use gulm::{char_, eof, integer, parse_error, parser, switch, ws, Gulm, Options, Result};

#[parser(rewind)]
fn term(input: &mut Gulm<&str>) -> Result<i64> {
    ws()?;
    let value = switch! {
        char_('(') => {
            let v = sum()?;
            ws()?;
            char_(')')?;
            v
        },
        char_('-') => -term()?,
        _ => integer::<_, i64>()?,
    };
    ws()?;
    Ok(value)
}

#[parser]
fn sum(input: &mut Gulm<&str>) -> Result<i64> {
    let mut value = term()?;
    while char_(input, '+').is_ok() {
        value += term()?;
    }
    if value > 1000 {
        parse_error!("{} is too large", value);
    }
    Ok(value)
}

#[parser]
fn text(input: &mut Gulm<&str>) -> Result<i64> {
    let value = sum()?;
    eof()?;
    Ok(value)
}

fn main() {
    for source in ["1 + 2 + (3 + -4)", "-(7 + 8) + 20", "1 + (2", "999 + 2"] {
        let options = Options { debugger: None, stacked_context: true, ..Options::default() };
        let mut input = Gulm::with_options(source, options);
        match text(&mut input) {
            Ok(value) => println!("{source} = {value}"),
            Err(error) => println!("{}", error.report(source)),
        }
    }
}
