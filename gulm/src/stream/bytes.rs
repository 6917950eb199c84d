//! Reading bytes.

use super::Gulm;
use crate::location::Span;
use crate::source::{Binary, BinarySlice};

/// Byte input moves byte by byte and knows byte offsets only.
///
/// ```
/// use gulm::Gulm;
///
/// let mut input = Gulm::new(&[0x89, b'P', b'N', b'G'][..]);
/// assert_eq!(input.next_byte(), Some(0x89));
/// assert_eq!((input.peek_byte(), input.rest_bytes()), (Some(b'P'), &b"PNG"[..]));
/// assert_eq!(input.position().offset, 1);
/// ```
impl<I: Binary> Gulm<I> {
    /// The next byte, without consuming it.
    #[inline]
    pub fn peek_byte(&self) -> Option<u8> {
        self.text.as_bytes().get(self.pos.offset).copied()
    }

    /// Consumes and returns the next byte; `None` at the end.
    #[inline]
    pub fn next_byte(&mut self) -> Option<u8> {
        let b = self.peek_byte()?;
        self.pos.bytes(1);
        Some(b)
    }

    /// The bytes that have not been consumed yet.
    #[inline]
    pub fn rest_bytes(&self) -> &[u8] {
        &self.text.as_bytes()[self.pos.offset..]
    }

    /// The whole input; for `Gulm<&'a [u8]>` a `&'a [u8]` (see
    /// [`BinarySlice`]).
    pub fn source_bytes<'s>(&'s self) -> I::Slice
    where
        I: BinarySlice<'s>,
    {
        self.text.cut_bytes(0, self.text.as_bytes().len())
    }

    /// The bytes covered by `span`; for `Gulm<&'a [u8]>` a `&'a [u8]`.
    ///
    /// ```
    /// use gulm::bytes::{be_u16, take};
    /// use gulm::{parse_span, parser, Gulm, Result};
    ///
    /// /// A length-prefixed record, returned whole with its length.
    /// #[parser]
    /// fn record<'a>(input: &mut Gulm<&'a [u8]>) -> Result<&'a [u8]> {
    ///     let len = be_u16()?;
    ///     take(usize::from(len))?;
    ///     Ok(input.slice_bytes(parse_span!()))
    /// }
    ///
    /// assert_eq!(record(&mut Gulm::new(&[0, 1, 7, 8][..])), Ok(&[0, 1, 7][..]));
    /// ```
    ///
    /// # Panics
    ///
    /// If the span does not lie within the input, which cannot happen for
    /// spans taken from it.
    pub fn slice_bytes<'s>(&'s self, span: Span) -> I::Slice
    where
        I: BinarySlice<'s>,
    {
        self.text.cut_bytes(span.start.offset, span.end.offset)
    }

    /// The bytes `start..end`, which lie within the input.
    #[inline]
    pub(crate) fn cut_bytes<'s>(&'s self, start: usize, end: usize) -> I::Slice
    where
        I: BinarySlice<'s>,
    {
        self.text.cut_bytes(start, end)
    }

    /// Moves forward over `len` bytes, which are there.
    #[inline]
    pub(crate) fn advance_bytes(&mut self, len: usize) {
        self.pos.bytes(len);
    }
}

impl<'a> Gulm<&'a [u8]> {
    /// Puts `bytes`, which start as the input's own do, in the place of
    /// the bytes it reads, and returns those: a bound on how far it reads,
    /// with positions that stay those of the whole input.
    pub(crate) fn replace_bytes(&mut self, bytes: &'a [u8]) -> &'a [u8] {
        std::mem::replace(&mut self.text, bytes)
    }
}
