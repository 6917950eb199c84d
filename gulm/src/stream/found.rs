//! How a message names what it found where a literal was expected: over the
//! literal's width, so that a tag that differs late shows the difference.

use super::Gulm;
use crate::expected::{byte_string, Expected, Found};
use crate::source::Kind;

impl<I> Gulm<I> {
    /// What a message says was found at byte `offset`, where `expected`
    /// was looked for: as wide as the widest text or run of bytes among
    /// them that begins as the input there does, so that `tag(b"RIFF")` on
    /// `RIFZ` says it found `b"RIFZ"` and not the `R` the two share; else
    /// the one character or byte there.
    /// A stretch cut short by a line ending or the end says what cut it.
    pub(crate) fn found_text(&self, offset: usize, expected: &[Expected]) -> String {
        let rest = self.view().get(offset..).unwrap_or(&[]);
        // Only the literals that begin as the input does: where none does,
        // the first character or byte already shows the difference.
        let width = expected
            .iter()
            .map(|e| match e {
                Expected::Literal(text) if begins_as(rest, text) => text.chars().count(),
                Expected::Bytes(bytes) if !bytes.is_empty() && rest.first() == bytes.first() => bytes.len(),
                _ => 0,
            })
            .max()
            .unwrap_or(0);
        let one = self.found_at(offset);
        if width < 2 {
            return one.to_string();
        }
        // What is shown, how many characters or bytes, and their length.
        let (shown, count, len) = match self.kind() {
            Kind::Bytes => {
                let run = &rest[..rest.len().min(width)];
                (byte_string(run), run.len(), run.len())
            }
            Kind::Text => {
                // Enough bytes for `width` characters, cut where they are
                // valid UTF-8.
                let head = &rest[..rest.len().min(width.saturating_mul(4))];
                let text = std::str::from_utf8(head)
                    .unwrap_or_else(|e| std::str::from_utf8(&head[..e.valid_up_to()]).unwrap_or(""));
                let mut run: String = text.chars().take(width).take_while(|c| !c.is_control()).collect();
                // A literal that is there all the same was refused for what
                // follows it (a keyword at the start of a longer word): the
                // whole word is shown.
                if expected.iter().any(|e| matches!(e, Expected::Literal(l) if *l == run)) {
                    let tail = std::str::from_utf8(&rest[run.len()..])
                        .unwrap_or_else(|e| std::str::from_utf8(&rest[run.len()..][..e.valid_up_to()]).unwrap_or(""));
                    run.extend(tail.chars().take_while(|c| c.is_alphanumeric() || *c == '_').take(32));
                }
                (format!("`{}`", crate::expected::shown(&run)), run.chars().count(), run.len())
            }
        };
        if count == 0 {
            return one.to_string();
        }
        match self.found_at(offset + len) {
            after @ (Found::EndOfInput | Found::LineEnding) if count < width => format!("{shown}, then {after}"),
            _ => shown,
        }
    }
}

/// Whether `rest` begins with the first character of `text`, ASCII letters
/// in either case (as `tag_no_case` takes them).
fn begins_as(rest: &[u8], text: &str) -> bool {
    let first = &text.as_bytes()[..text.chars().next().map_or(0, char::len_utf8)];
    rest.len() >= first.len() && rest[..first.len()].eq_ignore_ascii_case(first)
}
