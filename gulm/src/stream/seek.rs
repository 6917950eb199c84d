//! Moving the input to a place given by its byte offset, as formats with
//! pointers into their own data need (a DNS name that continues at an
//! earlier offset, a table of offsets in a font file).

use super::Gulm;
use crate::error::Error;
use crate::location::Position;
use crate::source::Kind;

impl<I> Gulm<I> {
    /// Moves the input to byte `offset` of the source, forward or back;
    /// in text, the line and column are counted anew.
    ///
    /// An offset outside the input (past its end, or inside a character of
    /// a text) is refused: the input stays where it is and the error says
    /// why, at the current position, so the parser that followed the
    /// offset fails there rather than reading from a place that does not
    /// exist.
    ///
    /// ```
    /// use gulm::bytes::{be_u16, byte};
    /// use gulm::{parser, Gulm, Result};
    ///
    /// /// A byte, then a two-byte pointer to where the rest is read.
    /// #[parser]
    /// fn pointed(input: &mut Gulm<&[u8]>) -> Result<(u8, u8)> {
    ///     let first = byte(0xc0)?;
    ///     let target = usize::from(be_u16()?);
    ///     input.seek(target)?;
    ///     Ok((first, gulm::bytes::u8()?))
    /// }
    ///
    /// assert_eq!(pointed(&mut Gulm::new(&[0xc0, 0x00, 0x01][..])), Ok((0xc0, 0x00)));
    /// let error = pointed(&mut Gulm::new(&[0xc0, 0x00, 0x09][..])).unwrap_err();
    /// assert_eq!(error.to_string(), "byte 3: seek: offset 9 is past the end of the input (3 bytes)");
    ///
    /// let mut text = Gulm::new("ab\ncé");
    /// assert!(text.seek(4).is_ok());
    /// assert_eq!((text.position().to_string(), text.rest()), ("2:2".to_string(), "é"));
    /// let error = text.seek(5).unwrap_err();
    /// assert_eq!(error.to_string(), "2:2: seek: offset 5 is inside the character `é`");
    /// assert_eq!(text.rest(), "é");
    /// ```
    pub fn seek(&mut self, offset: usize) -> Result<(), Error> {
        if let Some(at) = self.locate(offset) {
            self.set_position(at);
            return Ok(());
        }
        let source = self.view();
        let message = if offset > source.len() {
            format!("offset {offset} is past the end of the input ({} bytes)", source.len())
        } else {
            let start = (0..offset).rev().find(|&i| is_char_start(source[i])).unwrap_or(0);
            let text = std::str::from_utf8(&source[start..]).unwrap_or("");
            match text.chars().next() {
                Some(c) => format!(
                    "offset {offset} is inside the character `{}`",
                    crate::expected::shown(c.encode_utf8(&mut [0; 4]))
                ),
                None => format!("offset {offset} is inside a character"),
            }
        };
        Err(self.fail(self.position(), "seek", message))
    }

    /// The position at byte `offset`, when it is a place of the input: not
    /// past its end, and in text at the start of a character.
    pub(crate) fn locate(&self, offset: usize) -> Option<Position> {
        let source = self.view();
        if offset > source.len() {
            return None;
        }
        if self.kind() == Kind::Bytes {
            return Some(Position::byte(offset));
        }
        if source.get(offset).map_or(false, |&b| !is_char_start(b)) {
            return None;
        }
        // Counted from the current position when the place lies ahead.
        let here = self.position();
        let from = if offset >= here.offset { here } else { Position::START };
        let (mut line, mut column) = (from.line, from.column);
        for &b in &source[from.offset..offset] {
            if b == b'\n' {
                line += 1;
                column = 1;
            } else if is_char_start(b) {
                column += 1;
            }
        }
        Some(Position { offset, line, column })
    }

    /// Whether `at` is a place of the input: [`locate`](Gulm::locate)
    /// would find one there. Its line and column are not checked.
    pub(crate) fn holds(&self, at: Position) -> bool {
        let source = self.view();
        at.offset <= source.len()
            && (self.kind() == Kind::Bytes || source.get(at.offset).map_or(true, |&b| is_char_start(b)))
    }

    /// The error of `parser`, which takes what its own parser consumed
    /// from `start` on, when that parser moved back with [`seek`](Gulm::seek)
    /// and ended before `start`: there is nothing it consumed to take.
    #[cold]
    #[inline(never)]
    pub(crate) fn ended_before(&mut self, parser: &'static str, start: Position) -> Error {
        self.fail(self.position(), parser, format!("ended before where it started, at {start}"))
    }

    /// Moves to the end of the input, for a marker that is no place of it
    /// (see [`Rewind::rewind_to`](crate::input::Rewind::rewind_to)).
    #[cold]
    #[inline(never)]
    pub(crate) fn rewind_outside(&mut self) {
        let end = self.end();
        self.set_position(end);
    }

    /// The position at the end of the input.
    pub(crate) fn end(&self) -> Position {
        let len = self.view().len();
        self.locate(len).unwrap_or(Position { offset: len, ..self.position() })
    }
}

/// Whether `b` begins a character in UTF-8 (is not a continuation byte).
fn is_char_start(b: u8) -> bool {
    b & 0xc0 != 0x80
}

#[cfg(test)]
mod tests {
    use crate::input::{Gulm, Position, Rewind};
    use crate::{any, bytes, char_, digit, integer, line_ending, rest, tag, take_while, take_while1, ws};

    #[test]
    fn seek_moves_within_the_input_and_refuses_what_lies_outside() {
        let mut text = Gulm::new("ab\ncé\nd");
        let at = |offset, line, column| Position { offset, line, column };
        // (offset, where it lands or the message), forward and back.
        let cases: &[(usize, Result<Position, &str>)] = &[
            (6, Ok(at(6, 2, 3))),
            (1, Ok(at(1, 1, 2))),
            (8, Ok(at(8, 3, 2))),
            (0, Ok(at(0, 1, 1))),
            (5, Err("1:1: seek: offset 5 is inside the character `é`")),
            (9, Err("1:1: seek: offset 9 is past the end of the input (8 bytes)")),
            (3, Ok(at(3, 2, 1))),
        ];
        for &(offset, ref expected) in cases {
            let before = text.position();
            let got = text.seek(offset).map(|()| text.position()).map_err(|e| e.to_string());
            assert_eq!(got, expected.map_err(String::from), "seek({offset})");
            if expected.is_err() {
                assert_eq!(text.position(), before, "seek({offset}) stays");
            }
        }

        let mut data = Gulm::new(&[1u8, 2, 3][..]);
        assert_eq!((data.seek(3), data.position()), (Ok(()), Position::byte(3)));
        assert!(data.seek(4).is_err());
        assert_eq!(data.seek(1).map(|()| data.rest_bytes()), Ok(&[2u8, 3][..]));
    }

    #[test]
    fn a_marker_outside_the_input_ends_in_errors_at_the_next_read_not_panics() {
        let outside = [Position { offset: 10, line: 1, column: 11 }, Position { offset: 2, line: 1, column: 3 }];
        for marker in outside {
            // "aé": offset 2 is inside the `é`.
            let mut input = Gulm::new("aé");
            Rewind::rewind_to(&mut input, marker);
            assert_eq!((input.position(), input.rest()), (Position { offset: 3, line: 1, column: 3 }, ""));
            assert_eq!(
                any(&mut input).unwrap_err().to_string(),
                "1:3: any: expected any character, found end of input"
            );
            assert!(char_(&mut input, 'x').is_err() && digit(&mut input).is_err() && tag(&mut input, "ab").is_err());
            assert!(take_while1(&mut input, char::is_alphabetic, "letter").is_err());
            assert!(integer::<_, u8>(&mut input).is_err() && line_ending(&mut input).is_err());
            assert_eq!((take_while(&mut input, |_| true), rest(&mut input), ws(&mut input)), (Ok(""), Ok(""), Ok(())));
        }

        let mut data = Gulm::new(&[1u8, 2, 3][..]);
        Rewind::rewind_to(&mut data, Position::byte(10));
        assert_eq!((data.position(), data.rest_bytes()), (Position::byte(3), &[][..]));
        let error = bytes::be_u16(&mut data).unwrap_err();
        assert_eq!(error.position, Position::byte(3));
        assert!(bytes::byte(&mut data, 1).is_err() && bytes::tag(&mut data, b"ab").is_err());
        assert!(bytes::take(&mut data, 1).is_err());
    }

    #[test]
    fn recognize_over_a_parser_that_moves_back_fails_rather_than_panics() {
        let mut text = Gulm::new("ab\nc");
        text.seek(3).unwrap();
        let error = crate::recognize(&mut text, |i| i.seek(1)).unwrap_err();
        assert_eq!(error.to_string(), "1:2: recognize: ended before where it started, at 2:1");
        // Back, then forward past the start again: what lies between is taken.
        assert_eq!(
            crate::recognize(&mut text, |i| {
                i.seek(0)?;
                i.seek(4)
            }),
            Ok("b\nc")
        );

        let mut data = Gulm::new(&[1u8, 2, 3][..]);
        data.seek(2).unwrap();
        let error = bytes::recognize(&mut data, |i| i.seek(0)).unwrap_err();
        assert_eq!(error.to_string(), "byte 0: recognize: ended before where it started, at byte 2");
    }
}
