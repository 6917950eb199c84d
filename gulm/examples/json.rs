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

use std::fmt::{self, Write as _};
use std::io::Write as _;
use std::process::ExitCode;

use gulm::{char_, digit, eof, parse_error, parse_span, parser, satisfy, switch, tag};
use gulm::{Error, Gulm, Options, Position, Result, Span, Trace, TraceEvent};

/// Containers may nest this deep; one more level is a parse error, so that
/// no input can exhaust the stack.
const MAX_DEPTH: usize = 500;

/// A parsed JSON value.
///
/// Numbers keep their text: JSON does not bound their size or precision,
/// and the text is what the compact form prints back. Object members keep
/// their order and any repeated keys.
#[derive(Debug, PartialEq)]
enum Json {
    Null,
    Bool(bool),
    Num(String),
    Str(String),
    Array(Vec<Json>),
    Object(Vec<(String, Json)>),
}

// ---------------------------------------------------------------------
// The grammar
// ---------------------------------------------------------------------

/// The whole text: one value, surrounded by optional whitespace, then the
/// end of the input.
#[parser]
fn document(input: &mut Gulm<&str>) -> Result<Json> {
    let parsed = value(0)?;
    eof()?;
    Ok(parsed)
}

/// One value with the whitespace around it. `depth` counts the arrays and
/// objects that enclose it.
#[parser]
fn value(input: &mut Gulm<&str>, depth: usize) -> Result<Json> {
    ws()?;
    let parsed = switch! {
        _ if depth == MAX_DEPTH && opens_container(input.peek_char()) => {
            parse_error!("nesting deeper than {MAX_DEPTH} levels")
        },
        char_('{') => Json::Object(object(depth + 1)?),
        char_('[') => Json::Array(array(depth + 1)?),
        char_('"') => Json::Str(string_body()?),
        _ if starts_number(input.peek_char()) => Json::Num(number()?),
        tag("true") => Json::Bool(true),
        tag("false") => Json::Bool(false),
        tag("null") => Json::Null,
        _ => parse_error!("expected a value, found {}", found(input.peek_char())),
    };
    ws()?;
    Ok(parsed)
}

/// The members of an object, after its `{`, up to and including its `}`.
#[parser]
fn object(input: &mut Gulm<&str>, depth: usize) -> Result<Vec<(String, Json)>> {
    let mut members = Vec::new();
    ws()?;
    let empty = switch! { char_('}') => true, _ => false };
    if empty {
        return Ok(members);
    }
    loop {
        let key = switch! {
            char_('"') => string_body()?,
            _ => parse_error!("expected a string as object key, found {}", found(input.peek_char())),
        };
        ws()?;
        switch! {
            char_(':') => (),
            _ => parse_error!("expected `:` after object key, found {}", found(input.peek_char())),
        }
        let member = value(depth)?;
        members.push((key, member));
        switch! {
            char_(',') => ws()?,
            char_('}') => break,
            _ => parse_error!("expected `,` or `}}` after object member, found {}", found(input.peek_char())),
        }
    }
    Ok(members)
}

/// The elements of an array, after its `[`, up to and including its `]`.
#[parser]
fn array(input: &mut Gulm<&str>, depth: usize) -> Result<Vec<Json>> {
    let mut elements = Vec::new();
    ws()?;
    let empty = switch! { char_(']') => true, _ => false };
    if empty {
        return Ok(elements);
    }
    loop {
        elements.push(value(depth)?);
        switch! {
            char_(',') => (),
            char_(']') => break,
            _ => parse_error!("expected `,` or `]` after array element, found {}", found(input.peek_char())),
        }
    }
    Ok(elements)
}

/// The characters of a string, after its opening quote, up to and
/// including the closing one.
#[parser]
fn string_body(input: &mut Gulm<&str>) -> Result<String> {
    let mut text = String::new();
    loop {
        let start = input.position();
        let c = switch! {
            char_('"') => break,
            char_('\\') => escape(start)?,
            c @ satisfy(|c| c >= '\u{20}', "string character") => c,
            _ => match input.peek_char() {
                None => parse_error!("unterminated string"),
                Some(c) => parse_error!("control character U+{:04X} must be escaped in a string", c as u32),
            },
        };
        text.push(c);
    }
    Ok(text)
}

/// One escape sequence after its backslash, which stands at `start`.
#[parser]
fn escape(input: &mut Gulm<&str>, start: Position) -> Result<char> {
    let c = switch! {
        c @ char_('"') | c @ char_('\\') | c @ char_('/') => c,
        char_('b') => '\u{8}',
        char_('f') => '\u{c}',
        char_('n') => '\n',
        char_('r') => '\r',
        char_('t') => '\t',
        char_('u') => unicode_escape(start)?,
        _ => {
            let message = match input.peek_char() {
                None => "unterminated string".to_string(),
                Some(c) => format!("invalid escape `\\{}` in string", c.escape_debug()),
            };
            return Err(Error::new(start, "escape", message));
        },
    };
    Ok(c)
}

/// The four hex digits of a `\u` escape that started at `start`, and for a
/// high surrogate the `\u` escape of the low surrogate that must follow.
#[parser]
fn unicode_escape(input: &mut Gulm<&str>, start: Position) -> Result<char> {
    let first = hex4()?;
    let code = match first {
        0xD800..=0xDBFF => {
            let paired = switch! { tag("\\u") => true, _ => false };
            if !paired {
                let message = format!("unpaired surrogate `\\u{first:04X}`: a high surrogate must be followed by a `\\u` escape of a low surrogate");
                return Err(Error::new(start, "unicode_escape", message));
            }
            let second = hex4()?;
            if !(0xDC00..=0xDFFF).contains(&second) {
                let message = format!("`\\u{first:04X}` is a high surrogate but `\\u{second:04X}` after it is not a low surrogate");
                return Err(Error::new(start, "unicode_escape", message));
            }
            0x10000 + ((u32::from(first) - 0xD800) << 10) + (u32::from(second) - 0xDC00)
        }
        0xDC00..=0xDFFF => {
            let message = format!("unpaired surrogate `\\u{first:04X}`: a low surrogate must follow a high one");
            return Err(Error::new(start, "unicode_escape", message));
        }
        _ => u32::from(first),
    };
    // Every code outside the surrogate range is a scalar value.
    Ok(char::from_u32(code).expect("surrogates were handled above"))
}

/// Four hex digits, as a UTF-16 code unit.
#[parser]
fn hex4(input: &mut Gulm<&str>) -> Result<u16> {
    let mut unit = 0u16;
    for _ in 0..4 {
        let d = satisfy(|c| c.is_ascii_hexdigit(), "hex digit")?;
        unit = unit * 16 + d.to_digit(16).expect("a hex digit") as u16;
    }
    Ok(unit)
}

/// A number: `-`? (`0` | [1-9][0-9]*) (`.` [0-9]+)? ([eE] [+-]? [0-9]+)?,
/// returned as the text it covers.
#[parser]
fn number(input: &mut Gulm<&str>) -> Result<String> {
    switch! { char_('-') => (), _ => () }
    switch! {
        char_('0') => {
            if input.peek_char().is_some_and(|c| c.is_ascii_digit()) {
                parse_error!("leading zeros are not allowed in numbers");
            }
        },
        digit() => digits()?,
        _ => parse_error!("expected a digit, found {}", found(input.peek_char())),
    }
    switch! {
        char_('.') => {
            digit()?;
            digits()?;
        },
        _ => (),
    }
    switch! {
        char_('e') | char_('E') => {
            switch! { char_('+') | char_('-') => (), _ => () }
            digit()?;
            digits()?;
        },
        _ => (),
    }
    Ok(input.slice(parse_span!()).to_string())
}

/// Zero or more digits.
#[parser]
fn digits(input: &mut Gulm<&str>) -> Result<()> {
    loop {
        switch! { digit() => (), _ => break }
    }
    Ok(())
}

/// Zero or more whitespace characters: space, tab, line feed, carriage
/// return.
#[parser]
fn ws(input: &mut Gulm<&str>) -> Result<()> {
    loop {
        switch! { satisfy(|c| matches!(c, ' ' | '\t' | '\n' | '\r'), "whitespace") => (), _ => break }
    }
    Ok(())
}

fn opens_container(next: Option<char>) -> bool {
    matches!(next, Some('[' | '{'))
}

fn starts_number(next: Option<char>) -> bool {
    next.is_some_and(|c| c == '-' || c.is_ascii_digit())
}

/// Names the next character for an error message.
fn found(next: Option<char>) -> String {
    match next {
        Some(c) => format!("`{}`", c.escape_debug()),
        None => "end of input".to_string(),
    }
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
    fn of(value: &Json) -> Summary {
        let mut summary = Summary::default();
        summary.count(value, 0);
        summary
    }

    fn count(&mut self, value: &Json, depth: usize) {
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
impl fmt::Display for Json {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match self {
            Json::Null => f.write_str("null"),
            Json::Bool(b) => write!(f, "{b}"),
            Json::Num(text) => f.write_str(text),
            Json::Str(s) => write_string(f, s),
            Json::Array(elements) => {
                f.write_char('[')?;
                for (i, element) in elements.iter().enumerate() {
                    if i > 0 {
                        f.write_char(',')?;
                    }
                    write!(f, "{element}")?;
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
                    write!(f, ":{member}")?;
                }
                f.write_char('}')
            }
        }
    }
}

fn write_string(f: &mut fmt::Formatter<'_>, s: &str) -> fmt::Result {
    f.write_char('"')?;
    for c in s.chars() {
        match c {
            '"' => f.write_str("\\\"")?,
            '\\' => f.write_str("\\\\")?,
            '\n' => f.write_str("\\n")?,
            '\r' => f.write_str("\\r")?,
            '\t' => f.write_str("\\t")?,
            '\u{8}' => f.write_str("\\b")?,
            '\u{c}' => f.write_str("\\f")?,
            c if c < '\u{20}' => write!(f, "\\u{:04x}", c as u32)?,
            c => f.write_char(c)?,
        }
    }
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

/// Runs the parser on a thread of its own, with room for `MAX_DEPTH`
/// levels of recursion even in unoptimised builds.
fn parse_text(text: String, trace: bool) -> (std::result::Result<Json, Error>, Option<String>) {
    let worker = std::thread::Builder::new().stack_size(256 << 20).spawn(move || {
        let debugger: Option<Box<dyn gulm::Debugger>> = if trace { Some(Box::new(Trace::new())) } else { None };
        let mut input = Gulm::with_options(text.as_str(), Options { debugger, stacked_context: false });
        let result = document(&mut input);
        let rendered = input.debugger::<Trace>().map(|t| render_trace(t, &text));
        (result, rendered)
    });
    worker.expect("cannot start the parser thread").join().expect("the parser thread panicked")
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

    let (result, trace) = parse_text(text, args.trace);
    let mut report = trace.unwrap_or_default();
    let status = match &result {
        Ok(value) => {
            let _ = writeln!(report, "{name}: {}\n{value}", Summary::of(value));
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
        eprintln!("{name}:{error}");
    }
    status
}
