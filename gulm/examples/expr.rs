//! An arithmetic evaluator: numbers, `+ - * / ^`, unary minus and
//! parentheses, with the usual precedence (`^` binds tightest and groups to
//! the right), read by the runtime's precedence parser.
//!
//! ```text
//! cargo run -p gulm --example expr                     # a good and a bad sample
//! cargo run -p gulm --example expr -- '2 * (3 + 4)^2'  # prints 98
//! cargo run -p gulm --example expr -- '(1 + '          # says what was expected, and where
//! ```
//!
//! Exit status: 0 when every expression evaluated, 1 when one did not.

use std::process::ExitCode;

use gulm::precedence::{precedence, Assoc, Operators};
use gulm::{char_, eof, float, label, parse_expected, parser, switch, ws};
use gulm::{Error, Gulm, Options, Result};

/// The operators, loosest first: `+ -`, then `* /`, then `^`, which
/// groups to the right, then unary minus (`-2 ^ 2` is 4). A number's trailing whitespace
/// belongs to it, so the infix operators are single characters; unary
/// minus may have blanks before it. The infix ones are added tightest
/// first, the order in which errors list them.
fn operators<'t>() -> Operators<'static, &'t str, f64> {
    let op = |c: char| move |i: &mut Gulm<&'t str>| char_(i, c);
    let minus = |i: &mut Gulm<&'t str>| {
        ws(i)?;
        char_(i, '-')
    };
    Operators::new()
        .prefix(minus, 5, |x: f64| -x)
        .infix(op('^'), Assoc::Right, 4, f64::powf)
        .infix(op('*'), Assoc::Left, 2, |a, b| a * b)
        .try_infix(
            op('/'),
            Assoc::Left,
            2,
            |a, b| if b == 0.0 { Err("division by zero".to_string()) } else { Ok(a / b) },
        )
        .infix(op('+'), Assoc::Left, 1, |a, b| a + b)
        .infix(op('-'), Assoc::Left, 1, |a, b| a - b)
}

/// The whole text: one expression, then the end of the input.
#[parser]
fn expression<'t>(input: &mut Gulm<&'t str>, ops: &Operators<'static, &'t str, f64>) -> Result<f64> {
    let value = precedence(|i| term(i, ops), ops)?;
    switch! {
        eof() => Ok(value),
        _ => parse_expected!(),
    }
}

/// An atom with the whitespace around it.
#[parser]
fn term<'t>(input: &mut Gulm<&'t str>, ops: &Operators<'static, &'t str, f64>) -> Result<f64> {
    ws()?;
    let value = atom(ops)?;
    ws()?;
    Ok(value)
}

/// A number or a parenthesised expression.
#[parser]
fn atom<'t>(input: &mut Gulm<&'t str>, ops: &Operators<'static, &'t str, f64>) -> Result<f64> {
    switch! {
        n @ label("number", float::<_, f64>) => Ok(n),
        char_('(') => {
            let value = precedence(|i| term(i, ops), ops)?;
            switch! {
                char_(')') => Ok(value),
                _ => parse_expected!(),
            }
        },
        // The attempt above is muted; a number that is there but too large
        // is read again to report why.
        _ if input.peek_char().map_or(false, |c| c.is_ascii_digit() || c == '.') => Ok(float::<_, f64>()?),
        _ => parse_expected!(),
    }
}

/// Evaluates `text`, or reports why it cannot: the error with the line, a
/// caret and the chain of rules it passed through.
pub(crate) fn evaluate(text: &str) -> std::result::Result<f64, String> {
    let mut input = Gulm::with_options(text, Options { debugger: None, stacked_context: true, ..Options::default() });
    expression(&mut input, &operators()).map_err(|error: Error| error.report(text))
}

fn main() -> ExitCode {
    let args: Vec<String> = std::env::args().skip(1).collect();
    let texts = if args.is_empty() { vec!["2 * (3 + 4)^2 - -1".to_string(), "(1 + ".to_string()] } else { args };
    let mut status = ExitCode::SUCCESS;
    for text in &texts {
        match evaluate(text) {
            Ok(value) => println!("{text} = {value}"),
            Err(report) => {
                eprintln!("{report}");
                status = ExitCode::FAILURE;
            }
        }
    }
    status
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn precedence_and_grouping() {
        let cases = [
            ("1 + 2 * 3", 7.0),
            ("2 ^ 3 ^ 2", 512.0),
            ("-2 ^ 2", 4.0),
            ("2 ^ -1 ^ 2", 2.0),
            ("(1 - 2) - 3", -4.0),
            (" 8 / 4 / 2 ", 1.0),
            ("8 / 4 * 2", 4.0),
            (".5*4", 2.0),
            ("- - 3", 3.0),
        ];
        for (text, value) in cases {
            assert_eq!(evaluate(text), Ok(value), "{text}");
        }
    }

    #[test]
    fn bad_input_says_what_was_expected_where() {
        let cases = [
            ("(1 + ", "1:6: atom: expected `-`, number or `(`, found end of input\n  |\n1 | (1 + \n  |      ^\n  = in atom at 1:6\n  = in term at 1:5\n  = in expression at 1:1"),
            ("(1 + 2", "1:7: atom: expected `^`, `*`, `/`, `+`, `-` or `)`, found end of input\n  |\n1 | (1 + 2\n  |       ^\n  = in atom at 1:1\n  = in expression at 1:1"),
            ("1 + 2 x", "1:7: expression: expected `^`, `*`, `/`, `+`, `-` or end of input, found `x`\n  |\n1 | 1 + 2 x\n  |       ^\n  = in expression at 1:1"),
            ("1 / (2 - 2)", "1:3: expression: division by zero\n  |\n1 | 1 / (2 - 2)\n  |   ^\n  = in expression at 1:1"),
            ("2 * 1e999", "1:5: atom: float `1e999` is out of range for f64\n  |\n1 | 2 * 1e999\n  |     ^\n  = in atom at 1:5\n  = in term at 1:4\n  = in expression at 1:1"),
        ];
        for (text, report) in cases {
            assert_eq!(evaluate(text), Err(report.to_string()), "{text}");
        }
    }
}
