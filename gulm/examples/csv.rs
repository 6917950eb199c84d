//! A CSV reader: records on lines (`\n` or `\r\n`), fields separated by
//! `,`, fields in double quotes that may hold commas, line breaks and
//! doubled quotes (`""`). Every record must have as many fields as the
//! first, the header. Fields are borrowed from the text unless they hold a
//! doubled quote.
//!
//! ```text
//! cargo run -p gulm --example csv                  # a good and a bad sample
//! cargo run -p gulm --example csv -- data.csv      # reads a file
//! ```
//!
//! It prints every record as `column=value` pairs; an error goes to stderr
//! with the line, a caret and the rule it happened in. Exit status: 0 when
//! every text was read, 1 when one was not, 2 when a file cannot be read.

use std::borrow::Cow;
use std::process::ExitCode;

use gulm::{char_, eof, line_ending, parse_error, parse_expected, parse_position, parser, sep_by1, switch, tag};
use gulm::{take_till, Gulm, Options, Position, Result};

type Record<'a> = Vec<Cow<'a, str>>;

/// The header and the records after it; a line ending after the last
/// record is allowed.
#[parser]
fn table<'a>(input: &mut Gulm<&'a str>) -> Result<Vec<Record<'a>>> {
    let header = record()?;
    let mut records = vec![header];
    loop {
        switch! {
            eof() => break,
            line_ending() => (),
            _ => parse_expected!(),
        }
        let empty = switch! { eof() => true, _ => false };
        if empty {
            break;
        }
        let start = parse_position!();
        let fields = record()?;
        if fields.len() != records[0].len() {
            parse_error!(at start, "this record has {} fields, the header has {}", fields.len(), records[0].len());
        }
        records.push(fields);
    }
    Ok(records)
}

/// Fields separated by commas.
#[parser]
fn record<'a>(input: &mut Gulm<&'a str>) -> Result<Record<'a>> {
    Ok(sep_by1(field, |i| char_(i, ','))?)
}

/// A quoted or a plain field; a plain one may be empty.
#[parser]
fn field<'a>(input: &mut Gulm<&'a str>) -> Result<Cow<'a, str>> {
    let start = parse_position!();
    let text = switch! {
        char_('"') => quoted(start)?,
        _ => Cow::Borrowed(take_till(|c| matches!(c, ',' | '"' | '\n' | '\r'))?),
    };
    Ok(text)
}

/// The rest of a quoted field that opened at `start`.
#[parser]
fn quoted<'a>(input: &mut Gulm<&'a str>, start: Position) -> Result<Cow<'a, str>> {
    let mut text = Cow::Borrowed(take_till(|c| c == '"')?);
    loop {
        switch! {
            tag("\"\"") => text.to_mut().push('"'),
            char_('"') => break,
            _ => parse_error!(at start, "quoted field is not closed"),
        }
        let more = take_till(|c| c == '"')?;
        text.to_mut().push_str(more);
    }
    Ok(text)
}

/// Reads `text`, or reports why it cannot.
fn read(text: &str) -> std::result::Result<Vec<Record<'_>>, String> {
    let mut input = Gulm::with_options(text, Options { debugger: None, stacked_context: true, ..Options::default() });
    table(&mut input).map_err(|error| error.report(text))
}

fn show(records: &[Record<'_>]) {
    let (header, rows) = records.split_first().expect("a table has a header");
    for (n, row) in rows.iter().enumerate() {
        let pairs: Vec<String> = header.iter().zip(row).map(|(k, v)| format!("{k}={v:?}")).collect();
        println!("{}: {}", n + 1, pairs.join(" "));
    }
}

const GOOD: &str = "name,city,quote\nAda,London,\"\"\"Numbers, not just numbers\"\"\"\nGrace,\"New York\",\"a\nb\"\n";
const BAD: &str = "name,city\nAda,London\nGrace,\"New York\" NY\n";

fn main() -> ExitCode {
    let texts: Vec<(String, String)> = match std::env::args().nth(1) {
        None => vec![("<good sample>".into(), GOOD.into()), ("<bad sample>".into(), BAD.into())],
        Some(path) => match std::fs::read_to_string(&path) {
            Ok(text) => vec![(path, text)],
            Err(error) => {
                eprintln!("csv: cannot read {path}: {error}");
                return ExitCode::from(2);
            }
        },
    };
    let mut status = ExitCode::SUCCESS;
    for (name, text) in &texts {
        match read(text) {
            Ok(records) => {
                println!("{name}: {} records", records.len() - 1);
                show(&records);
            }
            Err(report) => {
                eprintln!("{name}:{report}");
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
    fn quoted_fields_hold_separators_line_breaks_and_quotes() {
        let records = read(GOOD).unwrap();
        assert_eq!(records[1], ["Ada", "London", "\"Numbers, not just numbers\""]);
        assert_eq!(records[2], ["Grace", "New York", "a\nb"]);
        // Only the field with doubled quotes is a copy.
        assert!(records.iter().flatten().filter(|f| matches!(f, Cow::Owned(_))).eq([&records[1][2]]));
        assert_eq!(read("a,b\r\n,\r\n").unwrap(), [vec!["a", "b"], vec!["", ""]]);
    }

    #[test]
    fn bad_input_says_what_was_expected_where() {
        let cases = [
            (BAD, "3:17: table: expected `,`, end of input or line ending, found ` `\n  |\n3 | Grace,\"New York\" NY\n  |                 ^\n  = in table at 1:1"),
            ("a,b\n1,2,3\n", "2:1: table: this record has 3 fields, the header has 2\n  |\n2 | 1,2,3\n  | ^\n  = in table at 1:1"),
            ("a,b\n1,\"2\n", "2:3: quoted: quoted field is not closed\n  |\n2 | 1,\"2\n  |   ^\n  = in quoted at 2:4\n  = in field at 2:3\n  = in record at 2:1\n  = in table at 1:1"),
            ("a,b\"c", "1:4: table: expected `,`, end of input or line ending, found `\"`\n  |\n1 | a,b\"c\n  |    ^\n  = in table at 1:1"),
        ];
        for (text, report) in cases {
            assert_eq!(read(text), Err(report.to_string()), "{text}");
        }
    }
}
