//! Where the input stands, kept so that the common step costs one addition.
//!
//! A [`Position`] holds the offset, the line and the column. Keeping all
//! three up to date would add to the column on every character, though
//! within a line of plain ASCII the column grows exactly as the offset
//! does. The cursor keeps the offset and the line, and in place of the
//! column the offset it is counted from, `base`: the column is
//! `offset - base`, worked out when a position is asked for. Reading a
//! character of one byte other than a line feed moves the offset only; a
//! line feed sets `base` to the offset before the new line's first
//! character, and a character of several bytes moves `base` by the bytes
//! it has beyond its first, so that it counts as one column. In byte
//! input, where the column stays what it was (0, for [`Position::byte`]),
//! `base` moves with the offset.
//!
//! The arithmetic wraps, so that any position, also one whose column is
//! larger than its offset, comes back out of the cursor exactly as it went
//! in, and moves on from there as it did when the input kept a `Position`.

use crate::location::Position;

/// The offset, the line, and the offset the column is counted from.
#[derive(Clone, Copy)]
pub(crate) struct Cursor {
    /// Byte offset from the start of the source.
    pub(crate) offset: usize,
    /// Line number, from 1 in text; 0 in byte input.
    pub(crate) line: usize,
    /// `offset - column`, wrapping.
    base: usize,
}

impl Cursor {
    /// The cursor that stands at `at`.
    #[inline(always)]
    pub(crate) const fn at(at: Position) -> Cursor {
        Cursor { offset: at.offset, line: at.line, base: at.offset.wrapping_sub(at.column) }
    }

    /// Where the cursor stands.
    #[inline(always)]
    pub(crate) const fn position(&self) -> Position {
        Position { offset: self.offset, line: self.line, column: self.offset.wrapping_sub(self.base) }
    }

    /// Moves over `len` bytes of text that are characters of one byte each
    /// on the same line: one column each.
    #[inline(always)]
    pub(crate) fn columns(&mut self, len: usize) {
        self.offset += len;
    }

    /// Counts `extra` more bytes of the current line than it has
    /// characters: the bytes of wide characters beyond their first.
    #[inline(always)]
    pub(crate) fn wide(&mut self, extra: usize) {
        self.base = self.base.wrapping_add(extra);
    }

    /// Starts line `line` at byte `offset`, where its first character is.
    #[inline(always)]
    pub(crate) fn line_at(&mut self, line: usize, offset: usize) {
        self.line = line;
        self.base = offset.wrapping_sub(1);
    }

    /// Moves over `len` bytes of byte input, where the column stays.
    #[inline(always)]
    pub(crate) fn bytes(&mut self, len: usize) {
        self.offset += len;
        self.base = self.base.wrapping_add(len);
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn a_position_comes_back_out_as_it_went_in_and_moves_as_it_did() {
        let at = |offset, line, column| Position { offset, line, column };
        // The starts, and places that no input of their own has (a column
        // beyond the offset, the largest numbers, a line 0 in text).
        for p in [Position::START, Position::byte(7), at(2, 1, 10), at(usize::MAX, usize::MAX, usize::MAX), at(0, 0, 5)]
        {
            assert_eq!(Cursor::at(p).position(), p, "{p:?}");
        }

        let mut cursor = Cursor::at(at(2, 1, 10));
        cursor.columns(3);
        assert_eq!(cursor.position(), at(5, 1, 13));
        cursor.wide(2);
        assert_eq!(cursor.position(), at(5, 1, 11));
        cursor.columns(4);
        cursor.line_at(2, 9);
        assert_eq!(cursor.position(), at(9, 2, 1));
        cursor.columns(2);
        assert_eq!(cursor.position(), at(11, 2, 3));

        // In byte input the column stays, 0 or not.
        for p in [Position::byte(3), at(3, 5, 7)] {
            let mut bytes = Cursor::at(p);
            bytes.bytes(4);
            assert_eq!(bytes.position(), Position { offset: 7, ..p });
        }
    }
}
