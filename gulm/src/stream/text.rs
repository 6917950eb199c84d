//! Reading text: characters, with lines and columns kept up to date (see
//! [`Cursor`](super::Cursor) for how little that costs a step).

use super::Gulm;
use crate::location::{Position, Span};
use crate::source::Text;

impl<I: AsRef<str>> Gulm<I> {
    /// The whole text; for `Gulm<&'a str>` a `&'a str` (see [`Text`]).
    pub fn source<'s>(&'s self) -> I::Slice
    where
        I: Text<'s>,
    {
        self.text.cut(0, self.text.as_ref().len())
    }

    /// The text that has not been consumed yet.
    #[inline]
    pub fn rest(&self) -> &str {
        &self.text.as_ref()[self.pos.offset..]
    }
}

impl<I: AsRef<str>> Gulm<I> {
    /// The text covered by `span`.
    ///
    /// # Panics
    ///
    /// If the span does not lie within the text on character boundaries,
    /// which cannot happen for spans taken from this input.
    pub fn slice<'s>(&'s self, span: Span) -> I::Slice
    where
        I: Text<'s>,
    {
        self.text.cut(span.start.offset, span.end.offset)
    }

    /// Moves forward over every character that `pred` accepts and returns
    /// the position where that stretch began.
    #[inline]
    pub fn skip_while(&mut self, mut pred: impl FnMut(char) -> bool) -> Position {
        let start = self.position();
        // Most runs are short and plain: ASCII other than line feeds, one
        // column each. That loop is inlined where it is used; the first
        // line feed or wide character goes on in the general loop. The line
        // feed is looked for once `pred` has taken the byte, so that where
        // `pred` refuses line feeds the compiler can leave the test out.
        let bytes = &self.text.as_ref().as_bytes()[start.offset..];
        let mut end = 0;
        while let Some(&b) = bytes.get(end) {
            if b >= 0x80 {
                self.pos.columns(end);
                self.skip_while_from_wide_or_line_feed(pred);
                return start;
            }
            if !pred(char::from(b)) {
                break;
            }
            end += 1;
            if b == b'\n' {
                self.pos.columns(end);
                self.pos.line_at(self.pos.line + 1, self.pos.offset);
                self.skip_while_from_wide_or_line_feed(pred);
                return start;
            }
        }
        self.pos.columns(end);
        start
    }

    /// The general loop of [`skip_while`](Gulm::skip_while), which keeps
    /// count of lines and wide characters.
    #[inline(never)]
    fn skip_while_from_wide_or_line_feed(&mut self, mut pred: impl FnMut(char) -> bool) {
        let start = self.pos.offset;
        let rest = &self.text.as_ref()[start..];
        let bytes = rest.as_bytes();
        // The lines it passes, where the last of them starts, and the bytes
        // of wide characters beyond their first since then.
        let (mut end, mut lines, mut line_start, mut wide) = (0, 0, 0, 0);
        while let Some(&b) = bytes.get(end) {
            if b < 0x80 {
                if !pred(char::from(b)) {
                    break;
                }
                end += 1;
                if b == b'\n' {
                    (lines, line_start, wide) = (lines + 1, end, 0);
                }
            } else {
                let c = rest[end..].chars().next().expect("within the text");
                if !pred(c) {
                    break;
                }
                end += c.len_utf8();
                wide += c.len_utf8() - 1;
            }
        }
        if lines != 0 {
            self.pos.line_at(self.pos.line + lines, start + line_start);
        }
        self.pos.wide(wide);
        self.pos.columns(end);
    }

    /// Moves forward over `len` bytes of ASCII text other than line feeds.
    pub(crate) fn advance_ascii(&mut self, len: usize) {
        self.pos.columns(len);
    }
}

impl<I: AsRef<str>> Gulm<I> {
    /// The next character, without consuming it.
    #[inline]
    pub fn peek_char(&self) -> Option<char> {
        let text = self.text.as_ref();
        match *text.as_bytes().get(self.pos.offset)? {
            b if b < 0x80 => Some(char::from(b)),
            _ => wide_char_at(text, self.pos.offset),
        }
    }

    /// Consumes the next character if it is `c`. Not a parser: it records
    /// nothing when the character is another, which suits code that
    /// decides on the next character and reports failures itself.
    ///
    /// ```
    /// use gulm::Gulm;
    ///
    /// let mut input = Gulm::new("-1");
    /// assert_eq!((input.next_if('+'), input.next_if('-'), input.rest()), (None, Some('-'), "1"));
    /// assert_eq!(input.next_if_in(&['0', '1']), Some('1'));
    /// ```
    #[inline]
    pub fn next_if(&mut self, c: char) -> Option<char> {
        self.next_if_in(&[c])
    }

    /// Consumes the next character if it is one of `set`; see
    /// [`next_if`](Gulm::next_if).
    #[inline]
    pub fn next_if_in(&mut self, set: &[char]) -> Option<char> {
        let c = self.peek_char()?;
        if !set.contains(&c) {
            return None;
        }
        self.step_over(c);
        Some(c)
    }

    /// Consumes and returns the next character, keeping line and column
    /// up to date. Returns `None` at the end of the text.
    #[inline]
    pub fn next_char(&mut self) -> Option<char> {
        let c = self.peek_char()?;
        self.step_over(c);
        Some(c)
    }

    /// Moves over `c`, the next character.
    #[inline]
    pub(crate) fn step_over(&mut self, c: char) {
        let len = c.len_utf8();
        self.pos.columns(len);
        if c == '\n' {
            self.pos.line_at(self.pos.line + 1, self.pos.offset);
        } else if len > 1 {
            self.pos.wide(len - 1);
        }
    }
}

/// The character of more than one byte that starts at `offset`: out of
/// line, so that the ASCII case of [`Gulm::peek_char`] stays small enough
/// to inline wherever a parser looks at the next character.
#[inline(never)]
fn wide_char_at(text: &str, offset: usize) -> Option<char> {
    text[offset..].chars().next()
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn next_char_tracks_lines_columns_and_bytes() {
        let mut input = Gulm::new("aé\nz");
        let mut seen = Vec::new();
        while let Some(c) = input.next_char() {
            seen.push((c, input.position()));
        }
        let pos = |offset, line, column| Position { offset, line, column };
        assert_eq!(seen, [('a', pos(1, 1, 2)), ('é', pos(3, 1, 3)), ('\n', pos(4, 2, 1)), ('z', pos(5, 2, 2))]);
        assert_eq!(input.rest(), "");
        assert_eq!(input.next_char(), None);
        assert_eq!(input.position(), pos(5, 2, 2));
    }

    #[test]
    fn skip_while_counts_lines_and_wide_characters_like_next_char() {
        for text in ["aé\nßx;", "éé;", "\n\n;", "ab\nc€\n\u{1F680}z;", ";", "xabc;", "xab é;", "xa\tb\n;"] {
            let mut stepped = Gulm::new(text);
            stepped.next_char();
            let mut skipped = Gulm::new(text);
            skipped.next_char();
            while matches!(stepped.peek_char(), Some(c) if c != ';') {
                stepped.next_char();
            }
            let start = skipped.position();
            assert_eq!(skipped.skip_while(|c| c != ';'), start, "{text:?}");
            assert_eq!(skipped.position(), stepped.position(), "{text:?}");
        }
    }
}

#[cfg(test)]
mod counted_afresh {
    use crate::input::Rewind;
    use crate::{tag, take_while, Gulm, Position};

    /// The position of byte `offset` of `text`, counted from the start.
    fn counted(text: &str, offset: usize) -> Position {
        let before = &text[..offset];
        let line = 1 + before.matches('\n').count();
        let column = 1 + before.rsplit('\n').next().map_or(0, |last| last.chars().count());
        Position { offset, line, column }
    }

    #[test]
    fn every_way_of_moving_lands_where_counting_from_the_start_does() {
        // Line feeds first, last, in a row and after wide characters; wide
        // and astral characters before and after them; CR LF and tabs.
        let texts = ["plain;", "\na\nb\n\nc\n;", "é\u{1F680}x\ny€;z", "\r\n\t\n;", "ab\nc€\n\u{1F680}z;", "€\n€€\n;\n"];
        for text in texts {
            let stop = text.find(';').expect("a `;`");
            for (start, _) in text.char_indices().filter(|&(i, _)| i <= stop) {
                let from = |input: &mut Gulm<&str>| {
                    Rewind::rewind_to(input, counted(text, start));
                };
                // Every character on its own.
                let mut input = Gulm::new(text);
                from(&mut input);
                while input.next_char().is_some() {
                    let at = input.position();
                    assert_eq!(at, counted(text, at.offset), "{text:?} stepped from {start}");
                }
                // Runs up to the `;`: the inlined loop and the general one.
                let mut input = Gulm::new(text);
                from(&mut input);
                take_while(&mut input, |c| c != ';').expect("never fails");
                assert_eq!(input.position(), counted(text, stop), "{text:?} run from {start}");
                // The rest of the text as a literal, then back and forth.
                let mut input = Gulm::new(text);
                from(&mut input);
                tag(&mut input, &text[start..]).expect("the rest is there");
                assert_eq!(input.position(), counted(text, text.len()), "{text:?} tag from {start}");
                input.seek(start).expect("a character boundary");
                assert_eq!(input.position(), counted(text, start), "{text:?} seek back to {start}");
            }
        }
    }
}
