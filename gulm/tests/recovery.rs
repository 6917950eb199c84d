//! Reading past mistakes with `recover`: what comes back, what is
//! recorded, and where the input stands afterwards.

use gulm::bytes::{byte, tag as btag};
use gulm::{
    char_, cut, eof, integer, line_ending, many, not, parse_error, parse_expected, parse_position, parser, recover,
    sep_by, skip_group, skip_line, skip_until, skip_until_byte, switch, tag, take_till, take_while, take_while1, Error,
    Gulm, Options, Result,
};

type Input<'a> = Gulm<&'a str>;

/// A skip over text, as a value.
type Skip = fn(&mut Gulm<&str>) -> Result<()>;

#[derive(Debug, PartialEq)]
enum Value<'a> {
    Int(i64),
    Str(&'a str),
    Bool(bool),
}

#[parser]
fn blanks<'a>(input: &mut Input<'a>) -> Result<&'a str> {
    Ok(take_while(|c| c == ' ' || c == '\t')?)
}

#[parser]
fn value<'a>(input: &mut Input<'a>) -> Result<Value<'a>> {
    switch! {
        n @ integer() => Ok(Value::Int(n)),
        char_('"') => {
            let text = take_till(|c| c == '"' || c == '\n')?;
            char_('"')?;
            Ok(Value::Str(text))
        },
        tag("true") => Ok(Value::Bool(true)),
        tag("false") => Ok(Value::Bool(false)),
        _ => parse_expected!(),
    }
}

#[parser]
fn end_of_line(input: &mut Input<'_>) -> Result<()> {
    blanks()?;
    switch! {
        line_ending() => Ok(()),
        eof() => Ok(()),
        _ => parse_expected!(),
    }
}

/// `key = value`, the value committed to once the `=` is read.
#[parser]
fn entry<'a>(input: &mut Input<'a>) -> Result<(&'a str, Value<'a>)> {
    let key = take_while1(|c| c.is_ascii_alphabetic() || c == '_', "key")?;
    blanks()?;
    char_('=')?;
    blanks()?;
    let value = cut(value)?;
    end_of_line()?;
    Ok((key, value))
}

#[parser]
fn config<'a>(input: &mut Input<'a>) -> Result<Vec<(&'a str, Value<'a>)>> {
    let entries = many(|i| recover(i, entry, skip_line))?;
    eof()?;
    Ok(entries.into_iter().flatten().collect())
}

fn stacked(text: &str) -> Input<'_> {
    Gulm::with_options(text, Options { stacked_context: true, ..Options::default() })
}

/// Each error as `line:col`, its display and its expected set.
fn described(errors: &[Error]) -> Vec<(String, String, Vec<String>)> {
    errors
        .iter()
        .map(|e| (e.position.to_string(), e.to_string(), e.expected().iter().map(ToString::to_string).collect()))
        .collect()
}

const SEVEN: &str = "name = \"demo\"\nport 8080\ndebug = true\nsize = big\nretries = 3\n9lives = 1\npath = \"/srv\"";

#[test]
fn seven_lines_three_mistakes_give_the_good_lines_and_each_error() {
    // With and without a final line feed, and with the broken line last.
    let last_broken = "name = \"demo\"\nport 8080\ndebug = true\nsize = big\nretries = 3\npath = \"/srv\"\n9lives = 1";
    for (text, third) in [(SEVEN.to_string(), "6:1"), (format!("{SEVEN}\n"), "6:1"), (last_broken.to_string(), "7:1")] {
        let mut input = stacked(&text);
        let entries = config(&mut input).unwrap();
        let mut keys: Vec<&str> = entries.iter().map(|(k, _)| *k).collect();
        keys.sort_unstable();
        assert_eq!(keys, ["debug", "name", "path", "retries"], "{text:?}");
        let mistakes = described(input.errors());
        let lines: Vec<&str> = mistakes.iter().map(|m| m.0.as_str()).collect();
        assert_eq!(lines, ["2:6", "4:8", third], "{text:?}");
    }

    let mut input = stacked(SEVEN);
    let entries = config(&mut input).unwrap();
    assert_eq!(
        entries,
        [
            ("name", Value::Str("demo")),
            ("debug", Value::Bool(true)),
            ("retries", Value::Int(3)),
            ("path", Value::Str("/srv")),
        ]
    );
    let strings = |items: &[&str]| items.iter().map(ToString::to_string).collect::<Vec<_>>();
    assert_eq!(
        described(input.errors()),
        [
            ("2:6".into(), "2:6: entry: expected `=`, found `8`\n  in char_ at 2:6\n  in entry at 2:1".into(), strings(&["`=`"])),
            (
                "4:8".into(),
                "4:8: value: expected integer, `\"`, `true` or `false`, found `b`\n  in value at 4:8\n  in cut at 4:8\n  in entry at 4:1"
                    .into(),
                strings(&["integer", "`\"`", "`true`", "`false`"])
            ),
            ("6:1".into(), "6:1: entry: expected key, found `9`\n  in take_while1 at 6:1\n  in entry at 6:1".into(), strings(&["key"])),
        ]
    );
    assert_eq!(
        Error::report_all(input.errors(), SEVEN).lines().filter(|l| l.contains('^')).collect::<Vec<_>>(),
        ["  |      ^", "  |        ^", "  | ^"]
    );
}

#[test]
fn a_failing_skip_records_nothing_and_returns_the_error() {
    let mut input = stacked("port 8080\n");
    let error = recover(&mut input, entry, skip_group).unwrap_err();
    assert_eq!(error.to_string().lines().next(), Some("1:6: entry: expected `=`, found `8`"));
    assert_eq!((input.errors().len(), input.rest()), (0, "8080\n"));

    // At the end of the input every skip fails: `many` ends there cleanly,
    // and the parse goes on with what follows.
    let skips: [Skip; 3] = [|i| skip_line(i), |i| skip_group(i), |i| skip_until(i, ";")];
    for skip in skips {
        let mut input = Gulm::new("a = 1\n");
        let entries = many(&mut input, |i| recover(i, entry, skip));
        assert_eq!(entries, Ok(vec![Some(("a", Value::Int(1)))]));
        assert!(input.errors().is_empty());
        assert_eq!(eof(&mut input), Ok(()));
    }
}

#[test]
fn the_limit_stops_parsing_with_one_error_that_says_so() {
    let text = "a x\nb x\nc x\nd = 4\n";
    let mut input = Gulm::with_options(text, Options { stacked_context: true, max_errors: 2, ..Options::default() });
    let error = config(&mut input).unwrap_err();
    assert_eq!(
        error.to_string(),
        "3:3: config: parsing stopped: more than 2 errors\n  in many at 1:1\n  in config at 1:1"
    );
    assert!(error.is_cut());
    assert_eq!(described(input.errors()).iter().map(|m| m.0.as_str()).collect::<Vec<_>>(), ["1:3", "2:3"]);
    assert_eq!(input.position().to_string(), "3:3");
    // Every later `recover` fails at once, even where its parser would match.
    let again = recover(&mut input, skip_line, skip_line).unwrap_err();
    assert_eq!(again.message, "parsing stopped: more than 2 errors");
    assert_eq!(input.position().to_string(), "3:3");

    // Past the limit inside a `recover`, the ones around it stop too.
    let text = "[a]\nx 1\ny 2\n\n[b]\nz = 3\n\n";
    let mut input = Gulm::with_options(text, Options { max_errors: 1, ..Options::default() });
    let error = many(&mut input, |i| recover(i, section, |i| skip_until(i, "["))).unwrap_err();
    assert_eq!(error.to_string(), "3:3: recover: parsing stopped: more than 1 error");
    assert_eq!(input.errors().len(), 1);
    // Taking the errors lifts the stop too: the next `recover` runs its
    // parser again.
    assert_eq!(input.take_errors().len(), 1);
    assert_eq!(recover(&mut input, section, |i| skip_until(i, "[")), Ok(None));
    assert_eq!(input.errors().len(), 1);

    // With no room at all, the first error stops.
    let mut input = Gulm::with_options("d = 4\nx\n", Options { max_errors: 0, ..Options::default() });
    assert_eq!(config(&mut input).unwrap_err().to_string(), "2:2: recover: parsing stopped: more than 0 errors");
    // Taking the errors makes room again.
    let mut input = Gulm::with_options("a x\nb x\nc = 3\n", Options { max_errors: 1, ..Options::default() });
    assert_eq!(recover(&mut input, entry, skip_line), Ok(None));
    assert_eq!(input.take_errors().len(), 1);
    assert_eq!(recover(&mut input, entry, skip_line), Ok(None));
    assert_eq!(recover(&mut input, entry, skip_line), Ok(Some(("c", Value::Int(3)))));
    assert_eq!(input.errors()[0].to_string(), "2:3: char_: expected `=`, found `x`");
}

#[derive(Debug, PartialEq)]
enum Tree {
    Int(i64),
    Group(Vec<Option<Tree>>),
}

#[parser]
fn tree(input: &mut Input<'_>) -> Result<Tree> {
    switch! {
        n @ integer() => Ok(Tree::Int(n)),
        char_('(') => {
            let items = sep_by(|i| recover(i, tree, resync), |i| { blanks(i)?; char_(i, ',')?; blanks(i) })?;
            blanks()?;
            switch! {
                char_(')') => Ok(Tree::Group(items)),
                _ => parse_expected!(),
            }
        },
        _ => parse_expected!(),
    }
}

/// Past a broken group, else up to the next `,` or `)` of its list.
fn resync(input: &mut Input<'_>) -> Result<()> {
    if skip_group(input).is_ok() {
        return Ok(());
    }
    skip_until(input, ",)")
}

#[test]
fn recovery_inside_nested_groups_keeps_the_groups_around_it() {
    let text = "(1, (2 3), (4, x, [y]), 5)";
    let mut input = Gulm::new(text);
    let int = |n| Some(Tree::Int(n));
    assert_eq!(
        tree(&mut input),
        Ok(Tree::Group(vec![int(1), None, Some(Tree::Group(vec![int(4), None, None])), int(5)]))
    );
    assert_eq!(input.rest(), "");
    let messages: Vec<String> = input.errors().iter().map(ToString::to_string).collect();
    assert_eq!(
        messages,
        [
            "1:8: tree: expected `,` or `)`, found `3`",
            "1:16: tree: expected integer or `(`, found `x`",
            "1:19: tree: expected integer or `(`, found `[`",
        ]
    );
}

#[derive(Debug, PartialEq)]
enum Stmt {
    Let(Option<i64>),
    Print(Option<i64>),
}

#[parser]
fn number_line(input: &mut Input<'_>) -> Result<i64> {
    let n = integer()?;
    end_of_line()?;
    Ok(n)
}

#[parser]
fn stmt(input: &mut Input<'_>) -> Result<Stmt> {
    switch! {
        // In the arm: the failure is `None` before the switch sees it.
        tag("let ") => Ok(Stmt::Let(recover(number_line, skip_line)?)),
        // As the arm's call, run with messages muted: still recorded whole.
        n @ recover(|i| { tag(i, "print ")?; number_line(i) }, skip_line) => Ok(Stmt::Print(n)),
        _ => parse_expected!(),
    }
}

#[test]
fn recover_inside_a_switch_arm_records_and_goes_on() {
    let mut input = Gulm::new("let 1\nlet x\nprint 2\nprint 3 4\nlet 5");
    let stmts = many(&mut input, stmt).unwrap();
    assert_eq!(
        stmts,
        [Stmt::Let(Some(1)), Stmt::Let(None), Stmt::Print(Some(2)), Stmt::Print(None), Stmt::Let(Some(5))]
    );
    let messages: Vec<String> = input.errors().iter().map(ToString::to_string).collect();
    assert_eq!(
        messages,
        [
            "2:5: integer: expected integer, found `x`",
            "4:9: end_of_line: expected line ending or end of input, found `4`"
        ]
    );
}

#[test]
fn a_committed_failure_is_recovered_and_commits_nothing_after() {
    // Line 1 fails after `cut`; the later lines report their own failures,
    // not the committed one.
    let mut input = Gulm::new("a = ?\nb 2\nc = [\nd = 3\n");
    assert_eq!(config(&mut input), Ok(vec![("d", Value::Int(3))]));
    let messages: Vec<String> = input.errors().iter().map(ToString::to_string).collect();
    assert_eq!(
        messages,
        [
            "1:5: value: expected integer, `\"`, `true` or `false`, found `?`",
            "2:3: char_: expected `=`, found `2`",
            "3:5: value: expected integer, `\"`, `true` or `false`, found `[`",
        ]
    );
    assert!(input.errors()[0].is_cut());
    // Without a later failure, the end of the input is what is expected.
    assert_eq!(eof(&mut input), Ok(()));
}

/// A section: its header, then `key = value` lines up to a blank line; a
/// section left without entries is an error at its header.
#[parser]
fn section<'a>(input: &mut Input<'a>) -> Result<(&'a str, usize)> {
    let start = parse_position!();
    char_('[')?;
    let name = take_while1(|c| c.is_ascii_alphabetic(), "name")?;
    char_(']')?;
    line_ending()?;
    // A blank line ends the section.
    let entries = many(|i| {
        not(i, line_ending)?;
        recover(i, entry, skip_line)
    })?;
    line_ending()?;
    let good = entries.iter().flatten().count();
    if good == 0 {
        parse_error!(at start, "section [{name}] has no entries");
    }
    Ok((name, good))
}

#[test]
fn errors_come_in_input_order_whatever_order_they_were_recorded_in() {
    let text = "[a]\nx 1\n\n[b]\ny = 2\n\n";
    let mut input = Gulm::new(text);
    let next_section = |i: &mut Input<'_>| {
        skip_line(i)?;
        let _ = skip_until(i, "[");
        Ok(())
    };
    let sections = many(&mut input, |i| recover(i, section, next_section));
    assert_eq!(sections, Ok(vec![None, Some(("b", 1))]));
    // The section's error was recorded after the entry's, but stands first.
    let messages: Vec<String> = input.take_errors().iter().map(ToString::to_string).collect();
    assert_eq!(messages, ["1:1: section: section [a] has no entries", "2:3: char_: expected `=`, found `1`"]);
    assert!(input.errors().is_empty());
}

#[parser]
fn record<'a>(input: &mut Gulm<&'a [u8]>) -> Result<u8> {
    btag(b"K")?;
    let value = gulm::bytes::u8()?;
    byte(0)?;
    Ok(value)
}

#[test]
fn byte_input_recovers_and_reports_in_hex() {
    let data = b"K\x01\x00Q\x02\x00K\x03\x00K\x04\x05\x00";
    let mut input = Gulm::new(&data[..]);
    let past_zero = |i: &mut Gulm<&[u8]>| {
        skip_until_byte(i, &[0])?;
        byte(i, 0)
    };
    let records = many(&mut input, |i| recover(i, record, past_zero));
    assert_eq!(records, Ok(vec![Some(1), None, Some(3), None]));
    assert_eq!(
        Error::report_all_bytes(input.errors(), data),
        "byte 3: tag: expected b\"K\", found 0x51\n\
         \x20        |\n\
         00000000 | 4b 01 00 51 02 00 4b 03 00 4b 04 05 00           K..Q..K..K...\n\
         \x20        |          ^^\n\n\
         byte 11: byte: expected 0x00, found 0x05\n\
         \x20        |\n\
         00000000 | 4b 01 00 51 02 00 4b 03 00 4b 04 05 00           K..Q..K..K...\n\
         \x20        |                                  ^^"
    );
}

#[test]
fn skips_move_over_lines_characters_and_groups() {
    let line: Skip = |i| skip_line(i);
    let group: Skip = |i| skip_group(i);
    let until: Skip = |i| skip_until(i, ";é");
    type Outcome = std::result::Result<(&'static str, &'static str), &'static str>;
    // The text, the skip, and the rest with the position after it, or the
    // error (and then the input has not moved).
    let cases: [(&str, Skip, Outcome); 13] = [
        ("ab\r\ncd", line, Ok(("cd", "2:1"))),
        ("aé b", line, Ok(("", "1:5"))),
        ("\n", line, Ok(("", "2:1"))),
        ("", line, Err("1:1: skip_line: nothing left to skip at the end of input")),
        ("(a\n[b{c}]\n) d", group, Ok((" d", "3:2"))),
        ("{é}x", group, Ok(("x", "1:4"))),
        ("x()", group, Err("1:1: skip_group: expected `(`, `[` or `{`, found `x`")),
        ("(a [b) c]", group, Err("1:6: skip_group: `)` closes the `[` at 1:4")),
        ("(a\n[b]", group, Err("2:4: skip_group: the `(` at 1:1 is not closed")),
        ("ab\ncé;", until, Ok(("é;", "2:2"))),
        (";", until, Ok((";", "1:1"))),
        ("ab", until, Ok(("", "1:3"))),
        ("", until, Err("1:1: skip_until: nothing left to skip at the end of input")),
    ];
    for (text, skip, expected) in cases {
        let mut input = Gulm::new(text);
        let got = match skip(&mut input) {
            Ok(()) => Ok((input.rest(), input.position().to_string())),
            Err(error) => {
                assert_eq!(input.position().offset, 0, "{text:?}");
                Err(error.to_string())
            }
        };
        let expected = expected.map(|(rest, at)| (rest, at.to_string())).map_err(ToString::to_string);
        assert_eq!(got, expected, "{text:?}");
    }
}

#[test]
fn skips_on_every_short_text_keep_positions_right_and_never_panic() {
    // Every text of up to five characters out of these.
    let alphabet = ['(', '[', '{', ')', ']', '}', '\n', 'é', ';'];
    let mut texts = vec![String::new()];
    let mut last = texts.clone();
    for _ in 0..5 {
        last = last.iter().flat_map(|t| alphabet.iter().map(move |c| format!("{t}{c}"))).collect();
        texts.extend(last.iter().cloned());
    }
    let skips: [Skip; 3] = [|i| skip_line(i), |i| skip_group(i), |i| skip_until(i, ";")];
    for text in &texts {
        for skip in skips {
            let mut input = Gulm::new(text.as_str());
            let ok = skip(&mut input).is_ok();
            let end = input.position();
            // The same place, stepped to character by character.
            let mut stepped = Gulm::new(text.as_str());
            while stepped.position().offset < end.offset {
                stepped.next_char();
            }
            assert_eq!(stepped.position(), end, "{text:?}");
            assert!(ok || end.offset == 0, "{text:?}");
        }
        // A group that is skipped is balanced.
        let mut input = Gulm::new(text.as_str());
        if skip_group(&mut input).is_ok() {
            let group = &text[..input.position().offset];
            let mut open = Vec::new();
            for c in group.chars() {
                match c {
                    '(' | '[' | '{' => open.push(c),
                    ')' | ']' | '}' => {
                        let pair = (open.pop(), c);
                        assert!(matches!(pair, (Some('('), ')') | (Some('['), ']') | (Some('{'), '}')), "{text:?}");
                    }
                    _ => {}
                }
            }
            assert!(open.is_empty(), "{text:?}");
        }
    }
}
