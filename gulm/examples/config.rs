//! A configuration reader that reads past its mistakes: every broken line
//! is reported, with its line and a caret, and every good line is kept.
//!
//! The text holds `key = value` lines, where a value is an integer, `true`
//! or `false`, or a string in double quotes; `[section]` headers put the
//! keys after them under `section.`; comments start with `#`; blank lines
//! are allowed anywhere.
//!
//! ```text
//! cargo run -p gulm --example config                # a sample with four mistakes
//! cargo run -p gulm --example config -- app.conf    # reads a file
//! ```
//!
//! It prints `key = value` for each good line, then the report of every
//! mistake on stderr. Exit status: 0 when there was none, 1 when there were
//! some, 2 when the file cannot be read.

use std::fmt;
use std::process::ExitCode;

use gulm::{char_, cut, eof, integer, label, line_ending, many, one_of, parse_error, parse_expected, parse_position};
use gulm::{parser, recover, skip_line, switch, tag, take_till, take_while, take_while1, Error, Gulm, Options, Result};

type Input<'a> = Gulm<&'a str>;

/// The value of one entry.
#[derive(Debug, PartialEq)]
enum Value<'a> {
    Int(i64),
    Bool(bool),
    Str(&'a str),
}

impl fmt::Display for Value<'_> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match self {
            Value::Int(n) => write!(f, "{n}"),
            Value::Bool(b) => write!(f, "{b}"),
            Value::Str(s) => write!(f, "{s:?}"),
        }
    }
}

/// What one line held.
#[derive(Debug, PartialEq)]
enum Line<'a> {
    Section(&'a str),
    Entry(&'a str, Value<'a>),
    Nothing,
}

fn is_name(c: char) -> bool {
    c.is_ascii_alphanumeric() || c == '_' || c == '-'
}

#[parser]
fn blanks(input: &mut Input<'_>) -> Result<()> {
    take_while(|c| c == ' ' || c == '\t')?;
    Ok(())
}

/// The end of a line: blanks, an optional comment, the line ending.
#[parser]
fn end_of_line(input: &mut Input<'_>) -> Result<()> {
    blanks()?;
    switch! {
        one_of("#") => {
            take_till(|c| c == '\n')?;
        },
        _ => (),
    }
    switch! {
        line_ending() => Ok(()),
        eof() => Ok(()),
        _ => parse_expected!(),
    }
}

#[parser]
fn value<'a>(input: &mut Input<'a>) -> Result<Value<'a>> {
    let start = parse_position!();
    switch! {
        n @ integer() => Ok(Value::Int(n)),
        tag("true") => Ok(Value::Bool(true)),
        tag("false") => Ok(Value::Bool(false)),
        char_('"') => {
            let text = take_till(|c| c == '"' || c == '\n')?;
            if char_(input, '"').is_err() {
                parse_error!(at start, "string not closed on its line");
            }
            Ok(Value::Str(text))
        },
        _ => parse_expected!(),
    }
}

/// One line of the text.
#[parser]
fn line<'a>(input: &mut Input<'a>) -> Result<Line<'a>> {
    blanks()?;
    let line = switch! {
        char_('[') => {
            blanks()?;
            let name = label("section name", |i| take_while1(i, is_name, "name"))?;
            blanks()?;
            char_(']')?;
            Line::Section(name)
        },
        key @ take_while1(is_name, "key") => {
            blanks()?;
            char_('=')?;
            blanks()?;
            Line::Entry(key, cut(value)?)
        },
        // A blank line or a comment, which the end of the line reads.
        _ => Line::Nothing,
    };
    end_of_line()?;
    Ok(line)
}

/// Every good entry with its section, and every mistake.
fn read(text: &str) -> (Vec<(String, Value<'_>)>, Vec<Error>) {
    let mut input = Gulm::with_options(text, Options { stacked_context: true, ..Options::default() });
    let mut section = "";
    let mut entries = Vec::new();
    let lines = many(&mut input, |i| recover(i, line, skip_line));
    let mut errors = input.take_errors();
    match lines {
        Ok(lines) => {
            for line in lines.into_iter().flatten() {
                match line {
                    Line::Section(name) => section = name,
                    Line::Entry(key, value) if section.is_empty() => entries.push((key.to_string(), value)),
                    Line::Entry(key, value) => entries.push((format!("{section}.{key}"), value)),
                    Line::Nothing => {}
                }
            }
        }
        // Only past the limit on errors: the error says so.
        Err(error) => errors.push(error),
    }
    (entries, errors)
}

const SAMPLE: &str = "\
# The sample: four mistakes in nine lines.
name = \"demo\"
port 8080
[server]
host = \"example.org
workers = many
timeout = 30  # seconds
[paths
debug = true
";

fn main() -> ExitCode {
    let (name, text) = match std::env::args().nth(1) {
        None => ("<sample>".to_string(), SAMPLE.to_string()),
        Some(path) => match std::fs::read_to_string(&path) {
            Ok(text) => (path, text),
            Err(error) => {
                eprintln!("config: cannot read {path}: {error}");
                return ExitCode::from(2);
            }
        },
    };
    let (entries, errors) = read(&text);
    for (key, value) in &entries {
        println!("{key} = {value}");
    }
    if errors.is_empty() {
        return ExitCode::SUCCESS;
    }
    let plural = |n: usize, one: &'static str, many: &'static str| if n == 1 { one } else { many };
    eprintln!(
        "{name}: {} good {}, {} {}\n",
        entries.len(),
        plural(entries.len(), "entry", "entries"),
        errors.len(),
        plural(errors.len(), "mistake", "mistakes")
    );
    eprintln!("{}", Error::report_all(&errors, &text));
    ExitCode::FAILURE
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn every_mistake_is_reported_and_the_good_lines_kept() {
        let (entries, errors) = read(SAMPLE);
        let entries: Vec<String> = entries.iter().map(|(k, v)| format!("{k} = {v}")).collect();
        assert_eq!(entries, ["name = \"demo\"", "server.timeout = 30", "server.debug = true"]);
        let headlines: Vec<String> =
            errors.iter().map(|e| e.report(SAMPLE).lines().next().unwrap().to_string()).collect();
        assert_eq!(
            headlines,
            [
                "3:6: line: expected `=`, found `8`",
                "5:8: value: string not closed on its line",
                "6:11: value: expected integer, `true`, `false` or `\"`, found `m`",
                "8:7: line: expected `]`, found line ending",
            ]
        );
    }

    #[test]
    fn a_good_text_reads_without_errors() {
        let (entries, errors) = read("a = 1\r\n\n  # note\n[s]\nb = false # off\nc = \"x\"");
        let entries: Vec<String> = entries.iter().map(|(k, v)| format!("{k} = {v}")).collect();
        assert_eq!((entries, errors), (vec!["a = 1".into(), "s.b = false".into(), "s.c = \"x\"".into()], vec![]));
    }
}
