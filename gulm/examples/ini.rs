//! An INI reader: `[section]` headers, `key = value` lines, comments that
//! start with `;` or `#`, blank lines. Keys before the first header belong
//! to the unnamed section; a key may appear once per section. Names and
//! values are borrowed from the text.
//!
//! ```text
//! cargo run -p gulm --example ini                  # a good and a bad sample
//! cargo run -p gulm --example ini -- app.ini       # reads a file
//! ```
//!
//! It prints `section.key = value` per entry; an error goes to stderr with
//! the line, a caret and the rule it happened in. Exit status: 0 when every
//! text was read, 1 when one was not, 2 when a file cannot be read.

use std::process::ExitCode;

use gulm::{blanks, take_till, take_while1, Gulm, Options, Result};
use gulm::{char_, eof, label, line_ending, one_of, parse_error, parse_expected, parse_position, parser, switch};

/// One section: its name (empty for the keys before the first header) and
/// its entries in order.
#[derive(Debug, PartialEq)]
struct Section<'a> {
    name: &'a str,
    entries: Vec<(&'a str, &'a str)>,
}

fn is_name(c: char) -> bool {
    c.is_alphanumeric() || matches!(c, '_' | '-' | '.')
}

/// The whole text, line by line.
#[parser]
fn document<'a>(input: &mut Gulm<&'a str>) -> Result<Vec<Section<'a>>> {
    let mut sections = vec![Section { name: "", entries: Vec::new() }];
    loop {
        blanks()?;
        let start = parse_position!();
        switch! {
            eof() => break,
            line_ending() => continue,
            one_of(";#") => {
                take_till(|c| c == '\n')?;
            },
            char_('[') => {
                let name = section_name()?;
                if sections.iter().any(|s| s.name == name) {
                    parse_error!(at start, "section [{name}] appears twice");
                }
                sections.push(Section { name, entries: Vec::new() });
            },
            key @ take_while1(is_name, "key") => {
                let value = value()?;
                let section = sections.last_mut().expect("there is always a section");
                if section.entries.iter().any(|(k, _)| *k == key) {
                    parse_error!(at start, "key `{key}` appears twice in section [{}]", section.name);
                }
                section.entries.push((key, value));
            },
            _ => parse_expected!(),
        }
        blanks()?;
        switch! {
            line_ending() => (),
            eof() => break,
            _ => parse_expected!(),
        }
    }
    Ok(sections)
}

/// The name of a section after its `[`, and the `]`.
#[parser]
fn section_name<'a>(input: &mut Gulm<&'a str>) -> Result<&'a str> {
    blanks()?;
    let name = label("section name", |i| take_while1(i, is_name, "name"))?;
    blanks()?;
    switch! {
        char_(']') => Ok(name),
        _ => parse_expected!(),
    }
}

/// `= value` after a key: the value runs to the end of the line, without
/// the blanks around it.
#[parser]
fn value<'a>(input: &mut Gulm<&'a str>) -> Result<&'a str> {
    blanks()?;
    switch! {
        char_('=') => (),
        _ => parse_expected!(),
    }
    blanks()?;
    Ok(take_till(|c| c == '\n' || c == '\r')?.trim_end())
}

/// Reads `text`, or reports why it cannot.
fn read(text: &str) -> std::result::Result<Vec<Section<'_>>, String> {
    let mut input = Gulm::with_options(text, Options { debugger: None, stacked_context: true, ..Options::default() });
    document(&mut input).map_err(|error| error.report(text))
}

const GOOD: &str = "; an example\nname = demo\n\n[server]\nhost = example.org  \nport=8080\n\n[paths]\n  root = /srv/www ; not a comment\n";
const BAD: &str = "[server]\nhost = example.org\nport 8080\n";

fn main() -> ExitCode {
    let texts: Vec<(String, String)> = match std::env::args().nth(1) {
        None => vec![("<good sample>".into(), GOOD.into()), ("<bad sample>".into(), BAD.into())],
        Some(path) => match std::fs::read_to_string(&path) {
            Ok(text) => vec![(path, text)],
            Err(error) => {
                eprintln!("ini: cannot read {path}: {error}");
                return ExitCode::from(2);
            }
        },
    };
    let mut status = ExitCode::SUCCESS;
    for (name, text) in &texts {
        match read(text) {
            Ok(sections) => {
                println!("{name}:");
                for section in &sections {
                    for (key, value) in &section.entries {
                        let dot = if section.name.is_empty() { "" } else { "." };
                        println!("  {}{dot}{key} = {value}", section.name);
                    }
                }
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
    fn sections_keys_and_values() {
        let sections = read(GOOD).unwrap();
        let entries: Vec<(&str, Vec<(&str, &str)>)> = sections.iter().map(|s| (s.name, s.entries.clone())).collect();
        assert_eq!(
            entries,
            [
                ("", vec![("name", "demo")]),
                ("server", vec![("host", "example.org"), ("port", "8080")]),
                ("paths", vec![("root", "/srv/www ; not a comment")]),
            ]
        );
        assert_eq!(read("[ s ]\r\nk=\r\n").unwrap()[1], Section { name: "s", entries: vec![("k", "")] });
    }

    #[test]
    fn bad_input_says_what_was_expected_where() {
        let cases = [
            (BAD, "3:6: value: expected `=`, found `8`\n  |\n3 | port 8080\n  |      ^\n  = in value at 3:5\n  = in document at 1:1"),
            ("[server\nport = 1\n", "1:8: section_name: expected `]`, found line ending\n  |\n1 | [server\n  |        ^\n  = in section_name at 1:2\n  = in document at 1:1"),
            ("[]\n", "1:2: section_name: expected section name, found `]`\n  |\n1 | []\n  |  ^\n  = in section_name at 1:2\n  = in document at 1:1"),
            ("a = 1\n  a = 2\n", "2:3: document: key `a` appears twice in section []\n  |\n2 |   a = 2\n  |   ^\n  = in document at 1:1"),
            ("= 1\n", "1:1: document: expected end of input, line ending, `;`, `#`, `[` or key, found `=`\n  |\n1 | = 1\n  | ^\n  = in document at 1:1"),
        ];
        for (text, report) in cases {
            assert_eq!(read(text), Err(report.to_string()), "{text}");
        }
    }
}
