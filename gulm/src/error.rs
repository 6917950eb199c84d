//! The error of a failed parse.

use std::borrow::Cow;
use std::fmt;

use crate::expected::{Expected, Found};
use crate::location::{ParserInfo, Position, Span};

mod stack;

pub use stack::Stack;

/// The result of a parser: the standard `Result` with [`Error`].
pub type Result<T> = core::result::Result<T, Error>;

/// One entry of an error's context stack: a parser that failed and the
/// span it had covered when it gave up.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub struct Frame {
    /// The parser function that failed.
    pub info: ParserInfo,
    /// From where that parser started to where the input stood when it
    /// failed.
    pub span: Span,
}

/// A parse failure: where it happened, which parser reported it, what went
/// wrong, and the parsers it passed through on the way out.
///
/// It displays as `line:column: parser: message`, followed by one line per
/// frame of its stack:
///
/// ```
/// use gulm::{Error, Position};
///
/// let at = Position { offset: 4, line: 2, column: 1 };
/// let error = Error::new(at, "digit", "expected digit, found `x`");
/// assert_eq!(error.to_string(), "2:1: digit: expected digit, found `x`");
/// ```
///
/// `Error` deliberately converts from nothing but itself, so that the
/// `e.into()` that parser functions apply to every error under `?` always
/// has one answer. Do not give it further `From` impls: with a second one
/// the compiler can no longer infer those conversions.
#[derive(Clone, Debug)]
pub struct Error {
    /// Where the failure happened.
    pub position: Position,
    /// The name of the parser that reported it.
    pub parser: &'static str,
    /// What went wrong, for example "expected digit, found `x`". Empty
    /// when the error was made while the input's `emit_error` was false:
    /// such errors are dropped by `switch!`, so no message is built.
    pub message: Cow<'static, str>,
    /// The enclosing parser functions that failed because of this error,
    /// innermost first. Filled only while the input's
    /// `options.stacked_context` is true. It reads as a `Vec<Frame>` and
    /// is boxed, so that an error without it stays small (see [`Stack`]).
    pub stack: Stack,
    /// What few errors carry beyond the fields above: boxed, and absent
    /// from most, so that every result stays small.
    extra: Option<Box<Extra>>,
}

/// The parts of an [`Error`] that most errors do without.
#[derive(Clone, Debug, Default, PartialEq, Eq)]
struct Extra {
    /// What was expected, for errors made with the input at hand while
    /// messages were on.
    expected: Vec<Expected>,
    /// What was found there, for the same errors.
    found: Option<Found>,
    /// Whether a parser after `cut` returned the error.
    cut: bool,
    /// How many frames at the bottom of the stack lie inside a `label`
    /// that named what their parser expected: the headline skips them.
    labelled: u32,
}

/// Errors are equal when everything they tell is: where, which parser,
/// the message, the stack, what was expected and found, whether they are
/// final and which rule the headline names.
impl PartialEq for Error {
    fn eq(&self, other: &Error) -> bool {
        self.position == other.position
            && self.parser == other.parser
            && self.message == other.message
            && self.stack == other.stack
            && self.extra() == other.extra()
    }
}

impl Eq for Error {}

impl Error {
    /// An error at `position`, reported by `parser`.
    pub fn new(position: Position, parser: &'static str, message: impl Into<Cow<'static, str>>) -> Self {
        Error { position, parser, message: message.into(), stack: Stack::default(), extra: None }
    }

    /// Drops the error, inline when it holds nothing on the heap (the
    /// errors of muted attempts), so that a miss that is dropped where it
    /// is decided costs no call.
    #[inline(always)]
    pub(crate) fn discard(self) {
        let plain = matches!(self.message, Cow::Borrowed(_)) && self.stack.is_unallocated() && self.extra.is_none();
        if plain {
            std::mem::forget(self);
        }
    }

    /// The error's extra parts, the defaults when it has none.
    fn extra(&self) -> &Extra {
        const NONE: &Extra = &Extra { expected: Vec::new(), found: None, cut: false, labelled: 0 };
        self.extra.as_deref().unwrap_or(NONE)
    }

    /// The error's extra parts, to be changed.
    fn extra_mut(&mut self) -> &mut Extra {
        self.extra.get_or_insert_with(Box::default)
    }

    /// This error with what was expected and what was found.
    pub(crate) fn with_expected(self, expected: Vec<Expected>, found: Found) -> Self {
        let mut error = self;
        let extra = error.extra_mut();
        (extra.expected, extra.found) = (expected, Some(found));
        error
    }

    /// This error with the stack of `other`, whose place it takes.
    pub(crate) fn with_stack_of(self, other: Error) -> Self {
        let (cut, labelled) = (other.is_cut(), other.extra().labelled);
        let mut error = Error { stack: other.stack, ..self };
        if cut || labelled != 0 || error.extra.is_some() {
            let extra = error.extra_mut();
            (extra.cut, extra.labelled) = (cut, labelled);
        }
        error
    }

    /// This error, standing for the parser that `label` named: the rules
    /// inside it stay in the chain, but the headline names one outside.
    pub(crate) fn labelled(self) -> Self {
        let labelled = u32::try_from(self.stack.len()).unwrap_or(u32::MAX);
        let mut error = self;
        if labelled != 0 || error.extra.is_some() {
            error.extra_mut().labelled = labelled;
        }
        error
    }

    /// This error, made final by [`cut`](crate::cut).
    pub(crate) fn into_cut(self) -> Self {
        let mut error = self;
        error.extra_mut().cut = true;
        error
    }

    /// Whether the error came from a parser after [`cut`](crate::cut): the
    /// combinators pass it on even where they would otherwise back off.
    pub fn is_cut(&self) -> bool {
        self.extra().cut
    }

    /// What would have been accepted where the error stands, as data: the
    /// entries its "expected …" message lists. Empty for an error with a
    /// message of its own, such as an overflow or one of `parse_error!`, and
    /// for errors made while messages were muted.
    ///
    /// ```
    /// use gulm::input::Expected;
    /// use gulm::{char_, digit, optional, parser, Found, Gulm, Result};
    ///
    /// #[parser]
    /// fn signed(input: &mut Gulm<&str>) -> Result<char> {
    ///     optional(|i| char_(i, '-'))?;
    ///     Ok(digit()?)
    /// }
    ///
    /// let error = signed(&mut Gulm::new("\r\n")).unwrap_err();
    /// assert_eq!(error.expected(), [Expected::Char('-'), Expected::Label("digit".into())]);
    /// assert_eq!(error.found(), Some(Found::LineEnding));
    /// assert_eq!(error.to_string(), "1:1: digit: expected `-` or digit, found line ending");
    /// ```
    pub fn expected(&self) -> &[Expected] {
        &self.extra().expected
    }

    /// What stood where the error happened, for errors that the runtime
    /// made with the input at hand; `None` for those made with
    /// [`Error::new`] or while messages were muted.
    pub fn found(&self) -> Option<Found> {
        self.extra().found
    }

    /// The rule the headline names: the innermost parser function of the
    /// grammar (one that is not the runtime's own) that the error passed
    /// through, when the stack holds one, else the parser that reported it.
    /// The rules inside a [`label`](crate::label) that named what they
    /// expected are passed over: the label stands for them. The stack is
    /// filled while `options.stacked_context` is true.
    ///
    /// ```
    /// use gulm::{digit, parser, Gulm, Options, Result};
    ///
    /// #[parser]
    /// fn pair(input: &mut Gulm<&str>) -> Result<(char, char)> {
    ///     Ok((digit()?, digit()?))
    /// }
    ///
    /// let error = pair(&mut Gulm::new("1x")).unwrap_err();
    /// assert_eq!((error.parser, error.rule()), ("digit", "digit"));
    /// let options = Options { debugger: None, stacked_context: true, ..Options::default() };
    /// let error = pair(&mut Gulm::with_options("1x", options)).unwrap_err();
    /// assert_eq!((error.parser, error.rule()), ("digit", "pair"));
    /// ```
    pub fn rule(&self) -> &'static str {
        self.headline_frame().map_or(self.parser, |i| self.stack[i].info.name)
    }

    /// The index of the frame the headline names.
    fn headline_frame(&self) -> Option<usize> {
        let labelled = usize::try_from(self.extra().labelled).unwrap_or(usize::MAX);
        (labelled.min(self.stack.len())..self.stack.len()).find(|&i| !self.stack[i].info.raw)
    }

    /// Records that the parser `info` failed with this error after
    /// covering `ctxt`. Called by the code around parser functions; the
    /// innermost parser pushes first.
    pub fn push_info(&mut self, info: ParserInfo, ctxt: Span) {
        self.stack.push(Frame { info, span: ctxt });
    }
}

/// Lines of a report longer than this many characters are cut to a window
/// of this many around the caret.
const WINDOW: usize = 120;

/// How many characters of a cut line stand before the caret.
const BEFORE: usize = 80;

/// Where a cut line goes on beyond what the report shows.
const CUT: &str = "...";

/// The part of `line` that a report shows, and the blanks before its caret
/// under the character `at` (counted from 0, possibly past the end). A line
/// of at most [`WINDOW`] characters with its caret within them is shown
/// whole; a longer one as a window around the caret with [`CUT`] where it
/// is cut, so that a report stays small however long the line. Tabs before
/// the caret are kept, so that it lines up however wide a terminal shows
/// them.
fn window(line: &str, at: usize) -> (Cow<'_, str>, String) {
    let blanks = |text: &str, len: usize| -> String {
        text.chars().chain(std::iter::repeat(' ')).take(len).map(|c| if c == '\t' { '\t' } else { ' ' }).collect()
    };
    if at <= WINDOW && line.chars().nth(WINDOW).is_none() {
        return (Cow::Borrowed(line), blanks(line, at));
    }
    let from = at.saturating_sub(BEFORE);
    let start = line.char_indices().nth(from).map_or(line.len(), |(i, _)| i);
    let end = start + line[start..].char_indices().nth(WINDOW).map_or(line.len() - start, |(i, _)| i);
    let shown = &line[start..end];
    let (head, pad) = if from > 0 { (CUT, " ".repeat(CUT.len())) } else { ("", String::new()) };
    let tail = if end < line.len() { CUT } else { "" };
    (Cow::Owned(format!("{head}{shown}{tail}")), pad + &blanks(shown, at - from))
}

/// How many frames of one rule in a row a report shows before it folds
/// the ones between the first two and the last.
const FOLD_AFTER: usize = 6;

impl fmt::Display for Error {
    /// Formats as `line:column: parser: message`, or
    /// `line:column: parser failed` without a message, followed by one
    /// line `  in name at line:column` per stack frame.
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        if self.message.is_empty() {
            write!(f, "{}: {} failed", self.position, self.rule())?;
        } else {
            write!(f, "{}: {}: {}", self.position, self.rule(), self.message)?;
        }
        for frame in &self.stack {
            write!(f, "\n  in {} at {}", frame.info.name, frame.span.start)?;
        }
        Ok(())
    }
}

impl std::error::Error for Error {}

impl Error {
    /// The error as a report on `source`, the text that was parsed: the
    /// headline (as the first line of `Display` shows it), the source line with a caret under the error's column,
    /// and the chain of the grammar's parsers it passed through, innermost
    /// first.
    ///
    /// The chain runs from the innermost rule of the grammar, the one the
    /// headline names, to the outermost, each with the place where it
    /// started; it leaves out the runtime's own parsers (those declared
    /// `raw`), and of the rules around the innermost that began at one
    /// place it shows the outermost: a rule that called another before
    /// reading anything (or recursed without moving) tells nothing new. The
    /// stack is only filled while `options.stacked_context` is true.
    ///
    /// ```
    /// use gulm::{char_, digit, parser, Gulm, Options, Result};
    ///
    /// #[parser]
    /// fn pair(input: &mut Gulm<&str>) -> Result<(char, char)> {
    ///     char_('(')?;
    ///     let a = digit()?;
    ///     char_(',')?;
    ///     let b = digit()?;
    ///     char_(')')?;
    ///     Ok((a, b))
    /// }
    ///
    /// let text = "(1,x)";
    /// let options = Options { debugger: None, stacked_context: true, ..Options::default() };
    /// let error = pair(&mut Gulm::with_options(text, options)).unwrap_err();
    /// assert_eq!(
    ///     error.report(text),
    ///     "1:4: pair: expected digit, found `x`\n  |\n1 | (1,x)\n  |    ^\n  = in pair at 1:1"
    /// );
    /// ```
    pub fn report(&self, source: &str) -> String {
        use fmt::Write as _;
        let mut out = self.headline();
        let start = source.get(..self.position.offset).map_or(0, |before| before.rfind('\n').map_or(0, |i| i + 1));
        let line = source.get(start..).unwrap_or("");
        let line = line.split('\n').next().unwrap_or("").trim_end_matches('\r');
        let number = self.position.line.to_string();
        let gutter = " ".repeat(number.len());
        let (line, caret) = window(line, self.position.column.saturating_sub(1));
        let _ = write!(out, "\n{gutter} |\n{number} | {line}\n{gutter} | {caret}^");
        self.write_chain(&mut out, &gutter);
        out
    }

    /// The error as a report on `source`, the bytes that were parsed: the
    /// headline with the byte offset, the row of a hex dump (16 bytes,
    /// offset in hex, the printable ones beside it) that holds the byte
    /// where the error stands, a caret under that byte (after the last
    /// one at the end of input), and the chain of the grammar's parsers as
    /// in [`report`](Error::report).
    ///
    /// ```
    /// use gulm::bytes::{be_u32, tag};
    /// use gulm::{parser, Gulm, Options, Result};
    ///
    /// #[parser]
    /// fn header(input: &mut Gulm<&[u8]>) -> Result<u32> {
    ///     tag(b"\x7fELF")?;
    ///     tag(b"\x02\x01")?;
    ///     Ok(be_u32()?)
    /// }
    ///
    /// let data = b"\x7fELF\x02\x02\x01\x00\x00\x00";
    /// let options = Options { debugger: None, stacked_context: true, ..Options::default() };
    /// let error = header(&mut Gulm::with_options(&data[..], options)).unwrap_err();
    /// assert_eq!(
    ///     error.report_bytes(data),
    ///     "byte 4: header: expected b\"\\x02\\x01\", found b\"\\x02\\x02\"\n\
    ///      \x20        |\n\
    ///      00000000 | 7f 45 4c 46 02 02 01 00 00 00                    .ELF......\n\
    ///      \x20        |             ^^\n\
    ///      \x20        = in header at byte 0"
    /// );
    /// ```
    pub fn report_bytes(&self, source: &[u8]) -> String {
        use fmt::Write as _;
        let mut out = self.headline();
        let at = self.position.offset.min(source.len());
        let row = at / 16 * 16;
        let bytes = &source[row..source.len().min(row + 16)];
        let hex: Vec<String> = bytes.iter().map(|b| format!("{b:02x}")).collect();
        let text: String =
            bytes.iter().map(|&b| if b.is_ascii_graphic() || b == b' ' { char::from(b) } else { '.' }).collect();
        let gutter = " ".repeat(8);
        let caret = " ".repeat(3 * (at - row));
        let _ = write!(out, "\n{gutter} |\n{row:08x} | {:<47}  {text}\n{gutter} | {caret}^^", hex.join(" "));
        self.write_chain(&mut out, &gutter);
        out
    }

    /// The first line of a report: as the first line of `Display`.
    /// (It is bounded as the message is: the runtime's own messages quote
    /// at most a few dozen characters of the text.)
    fn headline(&self) -> String {
        if self.message.is_empty() {
            format!("{}: {} failed", self.position, self.rule())
        } else {
            format!("{}: {}: {}", self.position, self.rule(), self.message)
        }
    }

    /// The chain of grammar rules under a report's excerpt: from the
    /// innermost rule, which the headline names, to the outermost, each
    /// with its start. Of the rules around it that began at one place, the
    /// outermost stands for the others.
    fn write_chain(&self, out: &mut String, gutter: &str) {
        use fmt::Write as _;
        let mut frames = self.stack.iter().filter(|frame| !frame.info.raw).peekable();
        let mut shown = Vec::new();
        let mut first = true;
        while let Some(frame) = frames.next() {
            let next_starts_here = frames.peek().map_or(false, |next| next.span.start == frame.span.start);
            if first || !next_starts_here {
                shown.push(frame);
            }
            first = false;
        }
        // A rule that called itself many times over (deep nesting) shows
        // its first two and its last frame, and how many stand between.
        let mut k = 0;
        while k < shown.len() {
            let name = shown[k].info.name;
            let run = shown[k..].iter().take_while(|frame| frame.info.name == name).count();
            let folded = run > FOLD_AFTER;
            for (i, frame) in shown[k..k + run].iter().enumerate() {
                if folded && i == 2 {
                    let _ = write!(out, "\n{gutter} = … {} more in {name}", run - 3);
                }
                if !folded || i < 2 || i == run - 1 {
                    let _ = write!(out, "\n{gutter} = in {} at {}", frame.info.name, frame.span.start);
                }
            }
            k += run;
        }
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn display_shows_position_parser_message_and_stack() {
        let at = |line, column| Position { offset: 0, line, column };
        let mut error = Error::new(at(2, 5), "digit", "expected digit, found `x`");
        assert_eq!(error.to_string(), "2:5: digit: expected digit, found `x`");
        error.push_info(ParserInfo { name: "number", raw: false }, Span { start: at(2, 3), end: at(2, 5) });
        error.push_info(ParserInfo { name: "list", raw: false }, Span { start: at(1, 1), end: at(2, 5) });
        // The headline names the innermost rule of the grammar.
        assert_eq!(error.to_string(), "2:5: number: expected digit, found `x`\n  in number at 2:3\n  in list at 1:1");
        error.message = Cow::Borrowed("");
        assert!(error.to_string().starts_with("2:5: number failed\n"));
    }

    #[test]
    fn a_rule_repeated_many_times_in_the_chain_is_folded_in_the_report() {
        let at = |column| Position { offset: column - 1, line: 1, column };
        let chain = |depth: usize| {
            let mut error = Error::new(at(depth + 2), "atom", "nesting too deep");
            for column in (2..=depth + 1).rev() {
                error
                    .push_info(ParserInfo { name: "term", raw: false }, Span { start: at(column), end: at(depth + 2) });
            }
            error.push_info(ParserInfo { name: "expr", raw: false }, Span { start: at(1), end: at(depth + 2) });
            let text = "(".repeat(depth + 1);
            let report = error.report(&text);
            report[report.find("\n  = ").unwrap()..].to_string()
        };
        // Six in a row are shown as they are; seven and more fold.
        assert_eq!(chain(6).matches("= in term").count(), 6);
        assert_eq!(
            chain(10),
            "\n  = in term at 1:11\n  = in term at 1:10\n  = … 7 more in term\n  = in term at 1:2\n  = in expr at 1:1"
        );
    }

    #[test]
    fn report_shows_the_line_a_caret_and_the_grammar_frames_once() {
        let at = |offset, line, column| Position { offset, line, column };
        let frame = |name, raw, start| Frame { info: ParserInfo { name, raw }, span: Span { start, end: at(9, 2, 4) } };
        let mut error = Error::new(at(9, 2, 4), "atom", "expected digit, found `x`");
        error.stack = Stack::from(vec![
            frame("digit", true, at(9, 2, 4)),
            frame("atom", false, at(9, 2, 4)),
            frame("term", false, at(6, 2, 1)),
            frame("many", true, at(6, 2, 1)),
            frame("expr", false, at(6, 2, 1)),
            frame("expr", false, at(6, 2, 1)),
            frame("atom", false, at(0, 1, 1)),
        ]);
        // The innermost rule of the grammar, which the headline names, with
        // its start; then the outermost of the rules that began at each
        // place; the runtime's own are left out. The tab before the error
        // stays a tab; `\r\n` ends the line.
        assert_eq!(
            error.report("(1 +\r\n(\t+x\n3"),
            "2:4: atom: expected digit, found `x`\n  |\n2 | (\t+x\n  |  \t ^\n  = in atom at 2:4\n  = in expr at 2:1\n  = in atom at 1:1"
        );
        // The innermost shows even where the rule around it began too.
        error.stack.remove(1);
        assert!(error
            .report("(1 +\r\n(\t+x\n3")
            .ends_with("^\n  = in term at 2:1\n  = in expr at 2:1\n  = in atom at 1:1"));
        error.message = Cow::Borrowed("");
        let at_end = Error::new(at(3, 10, 4), "eof", "");
        assert!(at_end.report("abc").starts_with("10:4: eof failed\n   |\n10 | abc\n   |    ^"));
    }

    #[test]
    fn a_long_line_is_shown_as_a_window_around_the_caret() {
        let at = |column| Error::new(Position { offset: column - 1, line: 1, column }, "p", "m");
        let shown = |error: Error, line: &str| error.report(line).split_once('\n').unwrap().1.to_string();
        // (line, caret column) → excerpt and caret line.
        let line: String = ('a'..='z').cycle().take(300).collect();
        let cases = [
            (line.clone(), 151, format!("...{}...", &line[70..190]), format!("   {}^", " ".repeat(80))),
            (line.clone(), 301, format!("...{}", &line[220..]), format!("   {}^", " ".repeat(80))),
            (line.clone(), 5, format!("{}...", &line[..120]), "    ^".to_string()),
            (line[..120].to_string(), 121, line[..120].to_string(), format!("{}^", " ".repeat(120))),
        ];
        for (text, column, excerpt, caret) in cases {
            assert_eq!(shown(at(column), &text), format!("  |\n1 | {excerpt}\n  | {caret}"), "{column}");
        }
        // Cut on characters, tabs before the caret kept.
        let wide = format!("{}\t{}", "é".repeat(200), "ü".repeat(200));
        let report = shown(Error::new(Position { offset: 0, line: 1, column: 211 }, "p", "m"), &wide);
        let excerpt = format!("...{}\t{}...", "é".repeat(70), "ü".repeat(49));
        assert_eq!(report, format!("  |\n1 | {excerpt}\n  | {}\t{}^", " ".repeat(73), " ".repeat(9)));
        // A line of ten million characters gives a report of a few lines.
        let huge = "x".repeat(10_000_000);
        assert!(at(10_000_001).report(&huge).len() < 400);
    }

    #[test]
    fn an_error_is_its_public_fields_and_two_words() {
        // Position, parser and message, and one word each for the boxed
        // stack and the boxed rest: the size every parser's result carries
        // (80 bytes with a compiler that packs `Cow`'s tag into the string).
        use std::mem::size_of;
        let fields = size_of::<Position>() + size_of::<&str>() + size_of::<Cow<'static, str>>();
        assert_eq!(size_of::<Error>(), fields + 2 * size_of::<usize>());
        assert_eq!(size_of::<Result<()>>(), size_of::<Error>());
    }

    #[test]
    fn errors_are_equal_when_all_they_tell_is() {
        let plain = Error::new(Position::START, "p", "m");
        // A label over an empty stack names the same rule.
        assert_eq!(plain.clone().labelled(), plain);
        assert_ne!(plain.clone().into_cut(), plain);
        assert_ne!(plain.clone().with_expected(Vec::new(), Found::EndOfInput), plain);
        // Taking another's place takes its finality and its label's depth,
        // and keeps what this one expected and found.
        let mut labelled = plain.clone();
        labelled
            .push_info(ParserInfo { name: "outer", raw: false }, Span { start: Position::START, end: Position::START });
        let labelled = labelled.labelled().into_cut();
        let error = Error::new(Position::START, "q", "n").with_expected(vec![Expected::Char('x')], Found::Char('y'));
        let error = error.with_stack_of(labelled);
        assert_eq!((error.is_cut(), error.rule(), error.found()), (true, "q", Some(Found::Char('y'))));
        assert_eq!(error.expected(), [Expected::Char('x')]);
    }
}
