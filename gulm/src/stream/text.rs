//! Reading text: characters, with lines and columns kept up to date.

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
        let start = self.pos;
        // Most runs are short and plain: ASCII other than line feeds, one
        // column each. That loop is inlined where it is used; the first
        // line feed or wide character goes on in the general loop.
        let bytes = &self.text.as_ref().as_bytes()[start.offset..];
        let mut end = 0;
        while let Some(&b) = bytes.get(end) {
            // `b >= 0x80 || b == b'\n'` in one comparison: the xor takes a
            // line feed to 0, which the subtraction takes to the top.
            if (b ^ b'\n').wrapping_sub(1) >= 0x7f {
                self.pos.offset += end;
                self.pos.column += end;
                self.skip_while_from_wide_or_line_feed(pred);
                return start;
            }
            if !pred(char::from(b)) {
                break;
            }
            end += 1;
        }
        self.pos.offset += end;
        self.pos.column += end;
        start
    }

    /// The general loop of [`skip_while`](Gulm::skip_while), which keeps
    /// count of lines and wide characters.
    #[inline(never)]
    fn skip_while_from_wide_or_line_feed(&mut self, mut pred: impl FnMut(char) -> bool) {
        let start = self.pos;
        let rest = &self.text.as_ref()[start.offset..];
        let bytes = rest.as_bytes();
        // The column comes from the bytes since the last line feed, less
        // the bytes of wide characters beyond their first.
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
        let (line, column) = match lines {
            0 => (start.line, start.column + end - wide),
            _ => (start.line + lines, 1 + end - line_start - wide),
        };
        self.pos = Position { offset: start.offset + end, line, column };
    }

    /// Moves forward over `len` bytes of ASCII text other than line feeds.
    pub(crate) fn advance_ascii(&mut self, len: usize) {
        self.pos.offset += len;
        self.pos.column += len;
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
        self.pos.offset += c.len_utf8();
        if c == '\n' {
            self.pos.line += 1;
            self.pos.column = 1;
        } else {
            self.pos.column += 1;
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
