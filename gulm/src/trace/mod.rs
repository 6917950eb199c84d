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
//! with a [`Recorder`], and writes them when it is dropped. An input with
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
//!   otherwise; `COLUMNS` gives the width lines are cut to (else 100).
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
//! that looked there. The summary per rule follows: calls, successes,
//! failures, bytes read (from each call's start to the furthest place it
//! reached), bytes rewound, and re-runs: calls of a rule at an offset
//! where it had been called before, the work that backtracking repeats.
//!
//! ```text
//! config ok 1:1-3:1 "[db]\nhost = a\n"
//!   section ok 1:1-2:1 "[db]\n"
//!   entry failed 2:1-2:1 rewound "host "
//!     key ok 2:1-2:5 "host"
//!     ! furthest failure at 2:6: expected `=`, found `:`
//! rule          calls        ok    failed  bytes read     rewound  re-runs
//! config            1         1         0          12           0        0
//! ```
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

mod env;
mod jsonl;
mod page;
mod record;
mod tree;

pub(crate) use env::from_env;
pub use record::{Recorder, RuleSummary, DEFAULT_LIMIT};
pub use tree::TreeOptions;

use crate::input::{Found, Kind, Position};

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
