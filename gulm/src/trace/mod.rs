//! Seeing a parse: every call of a parser function, as JSON lines, as a
//! tree in the terminal or as a page to explore in the browser.
//!
//! # One switch
//!
//! Set `GULM_TRACE` and run the program as it is; nothing in the code
//! changes:
//!
//! | `GULM_TRACE` | output |
//! | --- | --- |
//! | `-` | the terminal tree, on standard error |
//! | `PATH.jsonl` (or `.json`) | JSON lines |
//! | `PATH.html` (or `.htm`) | one page, which needs nothing from the network |
//! | any other path | the terminal tree, into that file |
//!
//! The variable is read once, when the program makes its first input
//! ([`Gulm::new`](crate::Gulm::new), [`Gulm::with_options`](crate::Gulm::with_options));
//! every input made without a debugger of its own then records its calls
//! with a [`Recorder`], and writes them when it is dropped, or when
//! [`finish`] is called on it (before [`std::process::exit`], which drops
//! nothing). An input with
//! a debugger in its [`Options`](crate::Options) keeps that one.
//!
//! A program that makes several inputs gets all of them: on standard
//! error, in a text file and in JSON lines one after the other (each
//! begins with an `input` event, and the file is emptied by the first
//! input of the program); the page of each input after the first goes to a
//! numbered file beside the first, `trace.html`, `trace.2.html`,
//! `trace.3.html`, …. Inputs that recorded no call write nothing.
//!
//! More variables shape the output:
//!
//! - `GULM_TRACE_LIMIT=N`: keep at most `N` events (calls and
//!   expectations; default [`DEFAULT_LIMIT`]). Past it, calls are counted
//!   but not kept, except the path to the furthest failure, which is
//!   always whole.
//! - `GULM_TRACE_DEPTH=N`, `GULM_TRACE_RULES=a,b`, `GULM_TRACE_RAW=1`:
//!   for the tree, a depth limit, only the calls of the named rules (each
//!   with what it called), and the runtime's own parsers, which are hidden
//!   otherwise. Lines are cut to `COLUMNS` characters, else to the width of
//!   the terminal on standard error, else to 100.
//!
//! With the variable unset, an input costs one load of a flag when it is
//! made and nothing while it parses.
//!
//! The same outputs come from a [`Recorder`] installed by hand, for tests
//! and tools: [`Recorder::jsonl`], [`Recorder::tree_text`],
//! [`Recorder::page`] and [`Recorder::summary`].
//!
//! # The tree
//!
//! One line per call, indented by depth: the rule, its outcome, its span
//! and the text it read, quoted and cut to the width. A call that failed
//! shows what it had read before it gave the text back (`rewound "…"`);
//! three or more siblings of one rule with one outcome are folded into the
//! first and a line `×N more` for the rest; the furthest failure gets a
//! line `! furthest failure at …: expected …, found …` under the call
//! that looked there, or under the call above it where the depth limit
//! cuts the tree. The summary per rule follows: calls, successes,
//! failures, bytes read (from each call's start to the furthest place it
//! reached), bytes rewound, and re-runs: calls of a rule at an offset
//! where it had been called before, the work that backtracking repeats.
//!
//! For entries `key=number;` or `key;` (an entry tries the assignment
//! first), on `a=1;b;c=x;`:
//!
//! ```text
//! entries failed 1:1-1:8 "a=1;b;c"
//!   entry ok 1:1-1:5 "a=1;"
//!     assignment ok 1:1-1:4 "a=1"
//!       key ok 1:1-1:2 "a"
//!       number ok 1:3-1:4 "1"
//!   entry ok 1:5-1:7 "b;"
//!     assignment failed 1:5-1:5 rewound "b"
//!       key ok 1:5-1:6 "b"
//!     key ok 1:5-1:6 "b"
//!   entry failed 1:7-1:8 "c"
//!     assignment failed 1:7-1:7 rewound "c="
//!       key ok 1:7-1:8 "c"
//!       number failed 1:9-1:9
//!         integer failed 1:9-1:9
//!           ! furthest failure at 1:9: expected integer, found `x`
//!     key ok 1:7-1:8 "c"
//! rule           calls        ok    failed  bytes read     rewound  re-runs
//! key                5         5         0           5           0        2
//! assignment         3         1         2           6           3        0
//! entry              3         2         1           8           1        0
//! number             2         1         1           1           0        0
//! entries            1         0         1           8           1        0
//! ```
//!
//! The furthest failure's call is shown even when it is one of the
//! runtime's own parsers (`integer` here).
//!
//! # JSON lines
//!
//! One object per line; offsets count bytes of the input, and positions in
//! text also carry `line` and `col` (from 1, columns in characters).
//!
//! | `event` | fields |
//! | --- | --- |
//! | `input` | `kind` (`"text"` or `"bytes"`), `length` in bytes; first line of each input |
//! | `enter` | `rule`, `raw` (only when `true`: one of the runtime's own parsers), `depth` (0 outermost), `at`, `line`, `col` |
//! | `exit` | `rule`, `raw`, `depth`, `ok` (`null` for a call that never returned), `from`, `to` (where the input stood when it returned, after any rewinding), `reach` (the furthest offset it or a call inside it reached: `reach > to` is text read and rewound) |
//! | `expected` | `what` (as an error message names it), `depth` (the looking call's depth plus one), `at`, `line`, `col` |
//! | `elided` | `calls`, `expected`: what was left out past the limit; the calls on the path to the furthest failure follow it |
//! | `furthest` | `at`, `line`, `col`, `expected` (a list), `found`, `rule` (the call that looked there first) |
//! | `summary` | `rule`, `raw`, `calls`, `successes`, `failures`, `bytes_read`, `bytes_rewound`, `reruns`; one per rule |
//!
//! Every `enter` is matched by one `exit` of the same rule and depth, after
//! those of the calls inside it.
//!
//! # The page
//!
//! The input beside a tree of the calls: clicking a call highlights the
//! text it covered and, apart, the text it read and gave back; the
//! furthest failure is shown with what was expected there, and the calls
//! down to it are opened; hovering a character lists the rules that cover
//! it; byte input is shown as a hex dump. Every call's element carries
//! `data-rule`, `data-from`, `data-to` (byte offsets) and `data-ok`, and
//! the furthest failure's carries `data-furthest`.
//! The [crate documentation](crate#debugging-a-parser) shows a
//! screenshot.
//!
//! A trace of a 2 MB JSON text (1.09 M calls) with the default limit is a
//! page of 5.4 MB, written in 0.11 s; see the README for the figures.

mod env;
mod finish;
mod jsonl;
mod page;
mod record;
mod tree;

pub(crate) use env::from_env;
pub use finish::finish;
pub use record::{Recorder, RuleSummary, DEFAULT_LIMIT};
pub use tree::TreeOptions;

use crate::expected::Found;
use crate::location::Position;
use crate::source::Kind;

/// `text` as a JSON string.
pub(crate) fn json_string(text: &str) -> String {
    let mut out = String::with_capacity(text.len() + 2);
    out.push('"');
    for c in text.chars() {
        match c {
            '"' => out.push_str("\\\""),
            '\\' => out.push_str("\\\\"),
            '\n' => out.push_str("\\n"),
            '\r' => out.push_str("\\r"),
            '\t' => out.push_str("\\t"),
            // `<` too, so that the text can stand inside a `<script>`.
            c if (c as u32) < 0x20 || c == '<' || c == '\u{2028}' || c == '\u{2029}' => {
                out.push_str(&format!("\\u{:04x}", c as u32))
            }
            c => out.push(c),
        }
    }
    out.push('"');
    out
}

/// `,"line":L,"col":C` for a position in text; nothing in byte input.
pub(crate) fn position_fields(at: Position) -> String {
    if at.is_byte() {
        String::new()
    } else {
        format!(r#","line":{},"col":{}"#, at.line, at.column)
    }
}

/// What stands at `offset` of `source`, as an error message names it.
pub(crate) fn found_at(source: &[u8], kind: Kind, offset: usize) -> String {
    let rest = source.get(offset..).unwrap_or(&[]);
    let found = match kind {
        Kind::Bytes => rest.first().map_or(Found::EndOfInput, |&b| Found::Byte(b)),
        Kind::Text if rest.starts_with(b"\n") || rest.starts_with(b"\r\n") => Found::LineEnding,
        Kind::Text => {
            let head = &rest[..rest.len().min(4)];
            let head = match std::str::from_utf8(head) {
                Ok(head) => head,
                Err(e) => std::str::from_utf8(&head[..e.valid_up_to()]).unwrap_or(""),
            };
            head.chars().next().map_or(Found::EndOfInput, Found::Char)
        }
    };
    found.to_string()
}

/// "a, b or c".
pub(crate) fn one_of(items: &[String]) -> String {
    match items {
        [] => "nothing".to_string(),
        [one] => one.clone(),
        [init @ .., last] => format!("{} or {last}", init.join(", ")),
    }
}

/// The bytes `from..to` of `source`, quoted and escaped (text) or in hex
/// (bytes), in at most about `room` characters: a longer stretch keeps
/// its start and ends in `…`.
pub(crate) fn quote(source: &[u8], kind: Kind, from: usize, to: usize, room: usize) -> String {
    let to = to.min(source.len());
    let from = from.min(to);
    let bytes = &source[from..to];
    let mut out = String::new();
    match kind {
        Kind::Text => {
            let text = String::from_utf8_lossy(bytes);
            out.push('"');
            let mut used = 2;
            for c in text.chars() {
                let escaped: String = c.escape_debug().collect();
                if used + escaped.chars().count() > room.saturating_sub(1) {
                    out.push_str("\"…");
                    return out;
                }
                used += escaped.chars().count();
                out.push_str(&escaped);
            }
            out.push('"');
        }
        Kind::Bytes => {
            out.push('[');
            for (i, b) in bytes.iter().enumerate() {
                if out.len() + 4 > room {
                    out.push_str(" …]");
                    return out;
                }
                if i > 0 {
                    out.push(' ');
                }
                out.push_str(&format!("{b:02x}"));
            }
            out.push(']');
        }
    }
    out
}

#[cfg(test)]
mod tests {
    use super::*;
    use crate::debug::Debugger;
    use crate::input::{ParserInfo, Span};

    #[test]
    fn quoted_text_is_escaped_and_cut_to_the_room_given() {
        let cases: &[(&[u8], Kind, usize, &str)] = &[
            (b"a\"b\\c\td\n", Kind::Text, 40, r#""a\"b\\c\td\n""#),
            ("é€x".as_bytes(), Kind::Text, 40, "\"é€x\""),
            (b"abcdefghijklmnop", Kind::Text, 8, "\"abcde\"…"),
            // An escape is not cut in half.
            (b"ab\ncd", Kind::Text, 6, "\"ab\"…"),
            (&[0x89, b'P', 0, 0xff], Kind::Bytes, 40, "[89 50 00 ff]"),
            (&[1, 2, 3, 4, 5, 6, 7, 8], Kind::Bytes, 12, "[01 02 03 …]"),
        ];
        for &(source, kind, room, want) in cases {
            assert_eq!(quote(source, kind, 0, source.len(), room), want, "{source:?}");
        }
        // Out of range ends are clamped, never a panic.
        assert_eq!(quote(b"abc", Kind::Text, 2, 99, 40), "\"c\"");
        assert_eq!(quote(b"abc", Kind::Text, 9, 99, 40), "\"\"");
    }

    #[test]
    fn calls_that_never_returned_are_closed_where_the_last_call_ended() {
        // A parse that stopped in the middle, as a panic would leave it.
        let info = |name| ParserInfo { name, raw: false };
        let at = |offset| Position { offset, line: 1, column: offset + 1 };
        let mut recorder = Recorder::new();
        recorder.on_entry(&info("outer"));
        recorder.on_entry(&info("inner"));
        recorder.on_exit(&info("inner"), true, Span { start: at(0), end: at(2) });
        recorder.on_entry(&info("stuck"));
        let lines = recorder.jsonl(b"abc", Kind::Text);
        let exits: Vec<&str> = lines.lines().filter(|l| l.contains(r#""event":"exit""#)).collect();
        assert_eq!(
            exits,
            [
                r#"{"event":"exit","rule":"inner","depth":1,"ok":true,"from":0,"to":2,"reach":2}"#,
                r#"{"event":"exit","rule":"stuck","depth":1,"ok":null,"from":2,"to":2,"reach":2}"#,
                r#"{"event":"exit","rule":"outer","depth":0,"ok":null,"from":0,"to":2,"reach":2}"#,
            ]
        );
        assert!(recorder
            .tree_text(b"abc", Kind::Text, &TreeOptions::default())
            .starts_with("outer unfinished 1:1-1:3"));
    }

    #[test]
    fn json_strings_escape_what_would_end_a_script() {
        assert_eq!(json_string("a\"\\\n</script>\u{1}"), r#""a\"\\\n\u003c/script>\u0001""#);
    }
}
