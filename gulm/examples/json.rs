//! A complete JSON reader written with `#[parser]` and `switch!`.
//!
//! ```text
//! cargo run -p gulm --example json                     # parses a built-in sample
//! cargo run -p gulm --example json -- data.json        # parses a file
//! cargo run -p gulm --example json -- --trace a.json   # also prints every parser call
//! ```
//!
//! On success it prints one summary line (how many objects, arrays,
//! strings, numbers and literals the value holds, and how deeply it nests)
//! and then the value in compact form on a line of its own. A parse error
//! goes to stderr as `NAME:line:column: parser: message`.
//!
//! Exit status: 0 when the text is one JSON value, 1 when it is not (a
//! syntax error, nesting deeper than `MAX_DEPTH`, or bytes that are not
//! UTF-8), 2 for a bad command line or a file that cannot be read.
//!
//! The grammar is the strict one of RFC 8259: whitespace is space, tab,
//! line feed and carriage return only; numbers have no leading zeros, no
//! `+` sign and no bare `.`; strings hold no raw control characters, know
//! exactly the escapes `\" \\ \/ \b \f \n \r \t \uXXXX`, and a `\u` escape
//! for a UTF-16 surrogate must be a high one followed by a low one.

use std::borrow::Cow;
use std::fmt::{self, Write as _};
use std::io::Write as _;
use std::process::ExitCode;

use gulm::{char_, eof, label, parse_error, parse_expected, parse_position, parse_span, parser};
use gulm::{sep_by1, switch, tag, take_while, take_while1};
use gulm::{Error, Expected, Gulm, Options, Position, Result, Span, Trace, TraceEvent};

/// Containers may nest this deep; one more level is a parse error, so that
/// no input can exhaust the stack.
const MAX_DEPTH: usize = 500;

/// A parsed JSON value, borrowing from the text it was read from.
///
/// Numbers keep their text: JSON does not bound their size or precision,
/// and the text is what the compact form prints back. Strings without
/// escapes are slices of the text; only those with escapes are copied.
/// Object members keep their order and any repeated keys.
#[derive(Debug, PartialEq)]
pub(crate) enum Json<'a> {
    Null,
    Bool(bool),
    Num(&'a str),
    Str(Cow<'a, str>),
    Array(Vec<Json<'a>>),
    Object(Vec<(Cow<'a, str>, Json<'a>)>),
}

pub(crate) type Input<'a> = Gulm<&'a str>;

// ---------------------------------------------------------------------
// The grammar
// ---------------------------------------------------------------------

/// The whole text: one value, surrounded by optional whitespace, then the
/// end of the input.
#[parser]
pub(crate) fn document<'a>(input: &mut Input<'a>) -> Result<Json<'a>> {
    let parsed = value(0)?;
    eof()?;
    Ok(parsed)
}

/// One value with the whitespace around it. `depth` counts the arrays and
/// objects that enclose it.
#[parser]
fn value<'a>(input: &mut Input<'a>, depth: usize) -> Result<Json<'a>> {
    ws()?;
    // The next character decides; where none fits, the label on the
    // literals says what would have: "expected value".
    let parsed = match input.peek_char() {
        Some('[' | '{') if depth == MAX_DEPTH => parse_error!("nesting deeper than {MAX_DEPTH} levels"),
        Some('"') => {
            input.next_char();
            Json::Str(string_body()?)
        }
        // A number that starts well and goes wrong is reported by `number`.
        Some(c) if c == '-' || c.is_ascii_digit() => Json::Num(number()?),
        Some('{') => {
            input.next_char();
            Json::Object(object(depth + 1)?)
        }
        Some('[') => {
            input.next_char();
            Json::Array(array(depth + 1)?)
        }
        _ => label("value", literal)?,
    };
    ws()?;
    Ok(parsed)
}

/// `true`, `false` or `null`.
#[parser]
fn literal<'a>(input: &mut Input<'a>) -> Result<Json<'a>> {
    switch! {
        tag("true") => Ok(Json::Bool(true)),
        tag("false") => Ok(Json::Bool(false)),
        tag("null") => Ok(Json::Null),
        _ => parse_expected!(),
    }
}

/// The members of an object, after its `{`, up to and including its `}`.
#[parser]
fn object<'a>(input: &mut Input<'a>, depth: usize) -> Result<Vec<(Cow<'a, str>, Json<'a>)>> {
    ws()?;
    if input.next_if('}').is_some() {
        return Ok(Vec::new());
    }
    // An empty container would have done too.
    input.note_expected(Expected::Char('}'));
    let members = sep_by1(|i| member(i, depth), |i| char_(i, ','))?;
    close('}')?;
    Ok(members)
}

/// `"key": value`, with the whitespace around it.
#[parser]
fn member<'a>(input: &mut Input<'a>, depth: usize) -> Result<(Cow<'a, str>, Json<'a>)> {
    ws()?;
    if input.next_if('"').is_none() {
        input.note_expected(Expected::Label("string".into()));
        parse_expected!();
    }
    let key = string_body()?;
    ws()?;
    char_(':')?;
    Ok((key, value(depth)?))
}

/// The elements of an array, after its `[`, up to and including its `]`.
#[parser]
fn array<'a>(input: &mut Input<'a>, depth: usize) -> Result<Vec<Json<'a>>> {
    ws()?;
    if input.next_if(']').is_some() {
        return Ok(Vec::new());
    }
    // An empty container would have done too.
    input.note_expected(Expected::Char(']'));
    let elements = sep_by1(|i| value(i, depth), |i| char_(i, ','))?;
    close(']')?;
    Ok(elements)
}

/// The closing bracket of a container, or an error that says what else
/// would have done (a `,`, say, or the rest of a number).
#[parser]
fn close(input: &mut Input<'_>, bracket: char) -> Result<()> {
    switch! {
        char_(bracket) => Ok(()),
        _ => parse_expected!(),
    }
}

/// The characters of a string, after its opening quote, up to and
/// including the closing one. A string without escapes is a slice of the
/// text.
#[parser]
fn string_body<'a>(input: &mut Input<'a>) -> Result<Cow<'a, str>> {
    let plain = |c: char| c != '"' && c != '\\' && c >= '\u{20}';
    let first = take_while(plain)?;
    // Most strings end at the first character that is not plain.
    if input.next_if('"').is_some() {
        return Ok(Cow::Borrowed(first));
    }
    let mut copied: Option<String> = None;
    loop {
        let start = parse_position!();
        match input.next_if_in(&['"', '\\']) {
            Some('"') => break,
            Some(_) => {
                let c = escape(start)?;
                copied.get_or_insert_with(|| copy_of(first, input.rest())).push(c);
            }
            None => match input.peek_char() {
                None => parse_error!("unterminated string"),
                Some(c) => parse_error!("control character U+{:04X} must be escaped in a string", c as u32),
            },
        }
        let more = take_while(plain)?;
        if let Some(text) = copied.as_mut() {
            text.push_str(more);
        }
    }
    Ok(copied.map_or(Cow::Borrowed(first), Cow::Owned))
}

/// A copy of the string read so far, `first`, with room for the rest: an
/// escape is shorter than the character it stands for, so unless an escaped
/// quote comes first, the text up to the next quote is all the room the
/// string can need, and the copy never grows piece by piece.
fn copy_of(first: &str, rest: &str) -> String {
    let mut copied = String::with_capacity(first.len() + rest.find('"').unwrap_or(rest.len()));
    copied.push_str(first);
    copied
}

/// One escape sequence after its backslash, which stands at `start`.
#[parser]
fn escape(input: &mut Input<'_>, start: Position) -> Result<char> {
    let c = match input.next_if_in(&['"', '\\', '/', 'b', 'f', 'n', 'r', 't', 'u']) {
        Some('b') => '\u{8}',
        Some('f') => '\u{c}',
        Some('n') => '\n',
        Some('r') => '\r',
        Some('t') => '\t',
        Some('u') => unicode_escape(start)?,
        Some(c) => c,
        None => match input.peek_char() {
            None => parse_error!(at start, "unterminated string"),
            Some(c) => parse_error!(at start, "invalid escape `\\{}` in string", c.escape_debug()),
        },
    };
    Ok(c)
}

/// The four hex digits of a `\u` escape that started at `start`, and for a
/// high surrogate the `\u` escape of the low surrogate that must follow.
#[parser]
fn unicode_escape(input: &mut Input<'_>, start: Position) -> Result<char> {
    let first = hex4()?;
    let code = match first {
        0xD800..=0xDBFF => {
            let paired = switch! { tag("\\u") => true, _ => false };
            if !paired {
                parse_error!(at start, "unpaired surrogate `\\u{first:04X}`: a high surrogate must be followed by a `\\u` escape of a low surrogate");
            }
            let second = hex4()?;
            if !(0xDC00..=0xDFFF).contains(&second) {
                parse_error!(at start, "`\\u{first:04X}` is a high surrogate but `\\u{second:04X}` after it is not a low surrogate");
            }
            0x10000 + ((u32::from(first) - 0xD800) << 10) + (u32::from(second) - 0xDC00)
        }
        0xDC00..=0xDFFF => {
            parse_error!(at start, "unpaired surrogate `\\u{first:04X}`: a low surrogate must follow a high one")
        }
        _ => u32::from(first),
    };
    // Every code outside the surrogate range is a scalar value.
    Ok(char::from_u32(code).expect("surrogates were handled above"))
}

/// Four hex digits, as a UTF-16 code unit.
#[parser]
fn hex4(input: &mut Input<'_>) -> Result<u16> {
    let mut unit = 0;
    for _ in 0..4 {
        // Looked at here rather than through `satisfy`, which would be a
        // parser call for each digit of every `\u` escape.
        let digit = match input.peek_char().and_then(|c| c.to_digit(16)) {
            Some(digit) => digit,
            None => {
                input.note_expected(Expected::Label("hex digit".into()));
                parse_expected!();
            }
        };
        input.next_char();
        unit = unit * 16 + digit as u16;
    }
    Ok(unit)
}

/// A number: `-`? (`0` | [1-9][0-9]*) (`.` [0-9]+)? ([eE] [+-]? [0-9]+)?,
/// returned as the text it covers.
#[parser]
fn number<'a>(input: &mut Input<'a>) -> Result<&'a str> {
    input.next_if('-');
    let digits = parse_position!();
    let whole = take_while1(|c| c.is_ascii_digit(), "digit")?;
    if whole.len() > 1 && whole.starts_with('0') {
        parse_error!(at digits, "leading zeros are not allowed in numbers");
    }
    // A fraction or an exponent could follow too, but an error after a
    // number reads better without them: "expected `,` or `]`".
    if input.next_if('.').is_some() {
        take_while1(|c| c.is_ascii_digit(), "digit")?;
    }
    if input.next_if_in(&['e', 'E']).is_some() {
        input.next_if_in(&['+', '-']);
        take_while1(|c| c.is_ascii_digit(), "digit")?;
    }
    Ok(input.slice(parse_span!()))
}

/// Zero or more whitespace characters: space, tab, line feed, carriage
/// return. Not a parser function of its own: it cannot fail, and it runs
/// twice for every value.
fn ws(input: &mut Input<'_>) -> Result<()> {
    input.skip_while(|c| matches!(c, ' ' | '\t' | '\n' | '\r'));
    Ok(())
}

// ---------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------

/// How many values of each kind a document holds, and how deeply its
/// containers nest (0 for a lone scalar).
#[derive(Default)]
struct Summary {
    objects: usize,
    arrays: usize,
    strings: usize,
    keys: usize,
    numbers: usize,
    literals: usize,
    max_depth: usize,
}

impl Summary {
    fn of(value: &Json<'_>) -> Summary {
        let mut summary = Summary::default();
        summary.count(value, 0);
        summary
    }

    fn count(&mut self, value: &Json<'_>, depth: usize) {
        self.max_depth = self.max_depth.max(depth);
        match value {
            Json::Null | Json::Bool(_) => self.literals += 1,
            Json::Num(_) => self.numbers += 1,
            Json::Str(_) => self.strings += 1,
            Json::Array(elements) => {
                self.arrays += 1;
                self.max_depth = self.max_depth.max(depth + 1);
                for element in elements {
                    self.count(element, depth + 1);
                }
            }
            Json::Object(members) => {
                self.objects += 1;
                self.max_depth = self.max_depth.max(depth + 1);
                self.keys += members.len();
                for (_, member) in members {
                    self.count(member, depth + 1);
                }
            }
        }
    }
}

impl fmt::Display for Summary {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(
            f,
            "{} objects ({} keys), {} arrays, {} strings, {} numbers, {} literals, max depth {}",
            self.objects, self.keys, self.arrays, self.strings, self.numbers, self.literals, self.max_depth
        )
    }
}

/// The compact form: no whitespace, strings escaped so that the output is
/// again valid JSON.
impl fmt::Display for Json<'_> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match self {
            Json::Null => f.write_str("null"),
            Json::Bool(b) => f.write_str(if *b { "true" } else { "false" }),
            Json::Num(text) => f.write_str(text),
            Json::Str(s) => write_string(f, s),
            Json::Array(elements) => {
                f.write_char('[')?;
                for (i, element) in elements.iter().enumerate() {
                    if i > 0 {
                        f.write_char(',')?;
                    }
                    // Straight to the element, not through `write!`, which
                    // would format its arguments anew for every value.
                    fmt::Display::fmt(element, f)?;
                }
                f.write_char(']')
            }
            Json::Object(members) => {
                f.write_char('{')?;
                for (i, (key, member)) in members.iter().enumerate() {
                    if i > 0 {
                        f.write_char(',')?;
                    }
                    write_string(f, key)?;
                    f.write_char(':')?;
                    fmt::Display::fmt(member, f)?;
                }
                f.write_char('}')
            }
        }
    }
}

/// `s` in quotes, escaped. Runs of characters that need no escape are
/// written at once; every character that needs one is ASCII, so the runs
/// end on character boundaries.
fn write_string(f: &mut fmt::Formatter<'_>, s: &str) -> fmt::Result {
    f.write_char('"')?;
    let mut plain = 0;
    for (i, b) in s.bytes().enumerate() {
        let escape = match b {
            b'"' => "\\\"",
            b'\\' => "\\\\",
            b'\n' => "\\n",
            b'\r' => "\\r",
            b'\t' => "\\t",
            0x08 => "\\b",
            0x0c => "\\f",
            0..=0x1f => "",
            _ => continue,
        };
        f.write_str(&s[plain..i])?;
        if escape.is_empty() {
            write!(f, "\\u{b:04x}")?;
        } else {
            f.write_str(escape)?;
        }
        plain = i + 1;
    }
    f.write_str(&s[plain..])?;
    f.write_char('"')
}

/// The trace as an indented tree: `> name` where a parser starts and
/// `< name ok|failed span` where it returns, or a single `- name ok|failed
/// span` line for a parser that called no other. A success that consumed
/// text shows the start of that text.
fn render_trace(trace: &Trace, source: &str) -> String {
    let mut out = String::new();
    let events = &trace.events;
    let mut i = 0;
    while i < events.len() {
        match events[i] {
            TraceEvent::Expected { depth, ref what, at } => {
                let _ = writeln!(out, "{:indent$}? {what} at {at}", "", indent = 2 * depth);
            }
            TraceEvent::Entry { depth, name } => match events.get(i + 1) {
                Some(&TraceEvent::Exit { ok, span, .. }) => {
                    write_exit(&mut out, '-', depth, name, ok, span, source);
                    i += 1;
                }
                _ => {
                    let _ = writeln!(out, "{:indent$}> {name}", "", indent = 2 * depth);
                }
            },
            TraceEvent::Exit { depth, name, ok, span } => write_exit(&mut out, '<', depth, name, ok, span, source),
        }
        i += 1;
    }
    out
}

fn write_exit(out: &mut String, mark: char, depth: usize, name: &str, ok: bool, span: Span, source: &str) {
    let outcome = if ok { "ok" } else { "failed" };
    let _ = write!(out, "{:indent$}{mark} {name} {outcome} {span}", "", indent = 2 * depth);
    let covered = source.get(span.start.offset..span.end.offset).unwrap_or("");
    if ok && !covered.is_empty() {
        let shown: String = covered.chars().take(40).collect();
        let more = if shown.len() < covered.len() { "…" } else { "" };
        let _ = write!(out, " {shown:?}{more}");
    }
    out.push('\n');
}

// ---------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------

const SAMPLE: &str = r#"{
  "name": "gulm",
  "tags": ["parser", "combinator", "\u00e9t\u00e9", "\ud83d\ude80"],
  "escapes": "quote \" backslash \\ slash \/ tab \t newline \n",
  "numbers": [0, -0, 7, -12, 3.25, 1e3, -2.5E-3, 6.02e+23],
  "literals": [true, false, null],
  "nested": {"empty object": {}, "empty array": [], "deep": [[[{"k": [1]}]]]}
}
"#;

const USAGE: &str = "usage: json [--trace] [FILE]\n\
                     Parses FILE (or a built-in sample) as one JSON value and prints a summary\n\
                     and the value in compact form. --trace also prints every parser call.";

struct Args {
    trace: bool,
    file: Option<String>,
}

fn parse_args() -> std::result::Result<Option<Args>, String> {
    let mut args = Args { trace: false, file: None };
    let mut only_files = false;
    for arg in std::env::args().skip(1) {
        match arg.as_str() {
            "--" if !only_files => only_files = true,
            "--trace" if !only_files => args.trace = true,
            "-h" | "--help" if !only_files => return Ok(None),
            a if a.starts_with('-') && a.len() > 1 && !only_files => return Err(format!("unknown option `{a}`")),
            _ if args.file.is_some() => return Err("more than one file given".to_string()),
            _ => args.file = Some(arg),
        }
    }
    Ok(Some(args))
}

/// Where the first byte that is not UTF-8 stands, as `line:column`.
fn utf8_error_position(bytes: &[u8], error: &std::str::Utf8Error) -> String {
    let valid = std::str::from_utf8(&bytes[..error.valid_up_to()]).expect("the prefix is valid");
    let line = valid.matches('\n').count() + 1;
    let column = valid.rsplit('\n').next().unwrap_or("").chars().count() + 1;
    format!("{line}:{column}")
}

/// Runs `work` on a thread of its own, with room for `MAX_DEPTH` levels of
/// recursion even in unoptimised builds.
fn with_deep_stack<T: Send>(work: impl FnOnce() -> T + Send) -> T {
    std::thread::scope(|scope| {
        let worker = std::thread::Builder::new().stack_size(256 << 20).spawn_scoped(scope, work);
        worker.expect("cannot start the parser thread").join().expect("the parser thread panicked")
    })
}

/// Parses `text`; returns the value or the error, and the rendered trace
/// when `trace` asks for one.
fn parse_text(text: &str, trace: bool) -> (std::result::Result<Json<'_>, Error>, Option<String>) {
    with_deep_stack(|| {
        let debugger: Option<Box<dyn gulm::Debugger>> = if trace { Some(Box::new(Trace::new())) } else { None };
        let mut input = Gulm::with_options(text, Options { debugger, stacked_context: true, ..Options::default() });
        let result = document(&mut input);
        let rendered = input.debugger::<Trace>().map(|t| render_trace(t, text));
        (result, rendered)
    })
}

fn main() -> ExitCode {
    let args = match parse_args() {
        Ok(Some(args)) => args,
        Ok(None) => {
            println!("{USAGE}");
            return ExitCode::SUCCESS;
        }
        Err(message) => {
            eprintln!("json: {message}\n{USAGE}");
            return ExitCode::from(2);
        }
    };
    let (name, bytes) = match &args.file {
        None => ("<sample>".to_string(), SAMPLE.as_bytes().to_vec()),
        Some(path) => match std::fs::read(path) {
            Ok(bytes) => (path.clone(), bytes),
            Err(error) => {
                eprintln!("json: cannot read {path}: {error}");
                return ExitCode::from(2);
            }
        },
    };
    let text = match String::from_utf8(bytes) {
        Ok(text) => text,
        Err(error) => {
            let at = utf8_error_position(error.as_bytes(), &error.utf8_error());
            let byte = error.as_bytes()[error.utf8_error().valid_up_to()];
            eprintln!("{name}:{at}: input: invalid UTF-8 (byte 0x{byte:02X})");
            return ExitCode::FAILURE;
        }
    };

    let (result, trace) = parse_text(&text, args.trace);
    let mut report = trace.unwrap_or_default();
    let status = match &result {
        Ok(value) => {
            let summary = Summary::of(value);
            let _ = writeln!(report, "{name}: {summary}\n{value}");
            ExitCode::SUCCESS
        }
        Err(_) => ExitCode::FAILURE,
    };
    // A reader that stops early (`| head`) is no error of ours.
    if let Err(error) = std::io::stdout().lock().write_all(report.as_bytes()) {
        if error.kind() != std::io::ErrorKind::BrokenPipe {
            eprintln!("json: cannot write the output: {error}");
            return ExitCode::from(2);
        }
    }
    if let Err(error) = result {
        eprintln!("{name}:{}", error.report(&text));
    }
    status
}

#[cfg(test)]
mod tests {
    use super::*;

    fn report(text: &str) -> String {
        let (result, _) = parse_text(text, false);
        result.map(|value| value.to_string()).unwrap_or_else(|error| error.report(text))
    }

    #[test]
    fn strings_without_escapes_borrow_from_the_text() {
        let text = r#"{"plain": "abc", "escaped": "a\nb"}"#;
        let (result, _) = parse_text(text, false);
        let members = match result {
            Ok(Json::Object(members)) => members,
            _ => panic!("not an object"),
        };
        let borrowed: Vec<bool> = members.iter().map(|(_, v)| matches!(v, Json::Str(Cow::Borrowed(_)))).collect();
        assert_eq!(borrowed, [true, false]);
        assert_eq!(members[1].1, Json::Str(Cow::Owned("a\nb".to_string())));
    }

    #[test]
    fn the_compact_form_escapes_what_json_requires_and_nothing_else() {
        let text =
            "{ \"k\\u0000\" : [\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u001f\\u007f é\\ud83d\\ude80\", -1.5E+2, true, null] }";
        assert_eq!(
            report(text),
            "{\"k\\u0000\":[\"\\\"\\\\/\\b\\f\\n\\r\\t\\u001f\u{7f} é\u{1F680}\",-1.5E+2,true,null]}"
        );
    }

    #[test]
    fn bad_input_says_what_was_expected_where() {
        let cases = [
            ("[1 2]", "1:4: close: expected `,` or `]`, found `2`\n  |\n1 | [1 2]\n  |    ^\n  = in close at 1:4\n  = in array at 1:2\n  = in document at 1:1"),
            ("[1,2", "1:5: close: expected `,` or `]`, found end of input\n  |\n1 | [1,2\n  |     ^\n  = in close at 1:5\n  = in array at 1:2\n  = in document at 1:1"),
            ("[1,]", "1:4: value: expected value, found `]`\n  |\n1 | [1,]\n  |    ^\n  = in literal at 1:4\n  = in value at 1:4\n  = in array at 1:2\n  = in document at 1:1"),
            ("[01]", "1:2: number: leading zeros are not allowed in numbers\n  |\n1 | [01]\n  |  ^\n  = in number at 1:2\n  = in array at 1:2\n  = in document at 1:1"),
            ("{\"a\":tru}", "1:6: value: expected value, found `t`\n  |\n1 | {\"a\":tru}\n  |      ^\n  = in literal at 1:6\n  = in value at 1:6\n  = in object at 1:2\n  = in document at 1:1"),
            ("{1:2}", "1:2: member: expected `}` or string, found `1`\n  |\n1 | {1:2}\n  |  ^\n  = in member at 1:2\n  = in object at 1:2\n  = in document at 1:1"),
            ("{\n  \"a\": \"\\x\"\n}", "2:9: escape: invalid escape `\\x` in string\n  |\n2 |   \"a\": \"\\x\"\n  |         ^\n  = in escape at 2:10\n  = in string_body at 2:9\n  = in value at 2:7\n  = in member at 2:3\n  = in object at 1:2\n  = in document at 1:1"),
            ("\"\\ud800\"", "1:2: unicode_escape: unpaired surrogate `\\uD800`: a high surrogate must be followed by a `\\u` escape of a low surrogate\n  |\n1 | \"\\ud800\"\n  |  ^\n  = in unicode_escape at 1:4\n  = in escape at 1:3\n  = in string_body at 1:2\n  = in document at 1:1"),
            ("\"\\u12x4\"", "1:6: hex4: expected hex digit, found `x`\n  |\n1 | \"\\u12x4\"\n  |      ^\n  = in hex4 at 1:4\n  = in unicode_escape at 1:4\n  = in escape at 1:3\n  = in string_body at 1:2\n  = in document at 1:1"),
            ("[] x", "1:4: document: expected end of input, found `x`\n  |\n1 | [] x\n  |    ^\n  = in document at 1:1"),
        ];
        for (text, expected) in cases {
            assert_eq!(report(text), expected, "{text}");
        }
    }

    #[test]
    fn nesting_is_bounded() {
        let deep = |n| format!("{}{}", "[".repeat(n), "]".repeat(n));
        assert_eq!(report(&deep(MAX_DEPTH)), deep(MAX_DEPTH));
        let error = report(&deep(MAX_DEPTH + 1));
        assert!(error.starts_with("1:501: value: nesting deeper than 500 levels\n"), "{error}");
    }
}
