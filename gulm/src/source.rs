//! What an input can be made of: the kinds of text and of bytes.

use std::borrow::Cow;
use std::rc::Rc;
use std::sync::Arc;

/// A text whose slices may outlive the borrow of the [`Gulm`](crate::Gulm) that holds
/// it: for `&'a str` they are `&'a str`, so that a parser over
/// `Gulm<&'a str>` can return pieces of the original text; for owned texts
/// they borrow the input.
///
/// ```
/// use gulm::{parse_span, parser, take_while1, Gulm, Result};
///
/// /// A word, borrowed from the text rather than copied.
/// #[parser]
/// fn word<'a>(input: &mut Gulm<&'a str>) -> Result<&'a str> {
///     take_while1(char::is_alphabetic, "letter")?;
///     Ok(input.slice(parse_span!()))
/// }
///
/// let text = String::from("hello world");
/// let first = {
///     let mut input = Gulm::new(text.as_str());
///     word(&mut input).unwrap()
/// }; // the input is gone, the slice lives on
/// assert_eq!(first, "hello");
/// ```
pub trait Text<'s>: AsRef<str> {
    /// What [`Gulm::slice`](crate::Gulm::slice) and [`Gulm::source`](crate::Gulm::source) return.
    type Slice: Copy + AsRef<str>;

    /// The bytes `start..end` of the text, which lie on character
    /// boundaries.
    fn cut(&'s self, start: usize, end: usize) -> Self::Slice;
}

impl<'s, 'a: 's> Text<'s> for &'a str {
    type Slice = &'a str;
    #[inline]
    fn cut(&'s self, start: usize, end: usize) -> &'a str {
        &self[start..end]
    }
}

impl<'s, 'a: 's> Text<'s> for &'a String {
    type Slice = &'a str;
    #[inline]
    fn cut(&'s self, start: usize, end: usize) -> &'a str {
        &self[start..end]
    }
}

macro_rules! owned_text {
    ($($t:ty),*) => {$(
        impl<'s> Text<'s> for $t {
            type Slice = &'s str;
            #[inline]
            fn cut(&'s self, start: usize, end: usize) -> &'s str {
                &AsRef::<str>::as_ref(self)[start..end]
            }
        }
    )*};
}

owned_text!(String, Box<str>, Rc<str>, Arc<str>, Cow<'_, str>);

/// The two kinds of input a [`Gulm`](crate::Gulm) reads.
#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]
pub enum Kind {
    /// Text, read character by character, with lines and columns.
    Text,
    /// Bytes, read byte by byte, with byte offsets only.
    Bytes,
}

/// What a [`Gulm`](crate::Gulm) can read: a text or bytes, decided by the type alone.
///
/// Some types can be seen both ways (`String` and `&str` are `AsRef<str>`
/// and `AsRef<[u8]>`); this trait says which one they are, so that
/// `Gulm::new` has one answer: `str`, `String`, `Box<str>`, `Rc<str>`,
/// `Arc<str>` and `Cow<str>` are text; `[u8]`, `[u8; N]`, `Vec<u8>`,
/// `Box<[u8]>`, `Rc<[u8]>`, `Arc<[u8]>` and `Cow<[u8]>` are bytes; a
/// reference is what it refers to.
///
/// ```
/// use gulm::input::{Kind, Source};
///
/// assert_eq!(<&str as Source>::KIND, Kind::Text);
/// assert_eq!(<String as Source>::KIND, Kind::Text);
/// assert_eq!(<&[u8] as Source>::KIND, Kind::Bytes);
/// assert_eq!(<Vec<u8> as Source>::KIND, Kind::Bytes);
/// assert_eq!(Source::as_bytes(&"é"), [0xc3, 0xa9]);
/// ```
pub trait Source {
    /// Whether this is text or bytes.
    const KIND: Kind;
    /// The source seen as bytes (for text, its UTF-8).
    fn as_bytes(&self) -> &[u8];
}

impl<T: ?Sized + Source> Source for &T {
    const KIND: Kind = T::KIND;
    #[inline]
    fn as_bytes(&self) -> &[u8] {
        T::as_bytes(self)
    }
}

macro_rules! sources {
    ($kind:ident: $($t:ty),*) => {$(
        impl Source for $t {
            const KIND: Kind = Kind::$kind;
            #[inline]
            fn as_bytes(&self) -> &[u8] {
                str::as_bytes(AsRef::<str>::as_ref(self))
            }
        }
    )*};
}

impl Source for str {
    const KIND: Kind = Kind::Text;
    #[inline]
    fn as_bytes(&self) -> &[u8] {
        str::as_bytes(self)
    }
}

impl Source for [u8] {
    const KIND: Kind = Kind::Bytes;
    #[inline]
    fn as_bytes(&self) -> &[u8] {
        self
    }
}

impl<const N: usize> Source for [u8; N] {
    const KIND: Kind = Kind::Bytes;
    #[inline]
    fn as_bytes(&self) -> &[u8] {
        self
    }
}

impl<const N: usize> Binary for [u8; N] {}

sources!(Text: String, Box<str>, Rc<str>, Arc<str>, Cow<'_, str>);

/// Byte input: the [`Source`]s of [`Kind::Bytes`], which the primitives of
/// [`bytes`](crate::bytes) read.
pub trait Binary: Source {}

impl<T: ?Sized + Binary> Binary for &T {}

macro_rules! binaries {
    ($($t:ty),*) => {$(
        impl Source for $t {
            const KIND: Kind = Kind::Bytes;
            #[inline]
            fn as_bytes(&self) -> &[u8] {
                AsRef::<[u8]>::as_ref(self)
            }
        }
        impl Binary for $t {}
    )*};
}

impl Binary for [u8] {}

binaries!(Vec<u8>, Box<[u8]>, Rc<[u8]>, Arc<[u8]>, Cow<'_, [u8]>);

/// Bytes whose slices may outlive the borrow of the [`Gulm`](crate::Gulm) that holds
/// them, as [`Text`] is for text: for `&'a [u8]` they are `&'a [u8]`, for
/// owned bytes they borrow the input.
///
/// ```
/// use gulm::bytes::take;
/// use gulm::Gulm;
///
/// let data = vec![1, 2, 3, 4];
/// let head = {
///     let mut input = Gulm::new(&data[..]);
///     take(&mut input, 2).unwrap()
/// }; // the input is gone, the slice lives on
/// assert_eq!(head, [1, 2]);
/// ```
pub trait BinarySlice<'s>: Binary {
    /// What [`Gulm::slice_bytes`](crate::Gulm::slice_bytes), [`Gulm::source_bytes`](crate::Gulm::source_bytes) and
    /// [`take`](crate::bytes::take) return.
    type Slice: Copy + AsRef<[u8]>;

    /// The bytes `start..end`.
    fn cut_bytes(&'s self, start: usize, end: usize) -> Self::Slice;
}

impl<'s, 'a: 's> BinarySlice<'s> for &'a [u8] {
    type Slice = &'a [u8];
    #[inline]
    fn cut_bytes(&'s self, start: usize, end: usize) -> &'a [u8] {
        &self[start..end]
    }
}

impl<'s, 'a: 's, const N: usize> BinarySlice<'s> for &'a [u8; N] {
    type Slice = &'a [u8];
    #[inline]
    fn cut_bytes(&'s self, start: usize, end: usize) -> &'a [u8] {
        &self[start..end]
    }
}

impl<'s, 'a: 's> BinarySlice<'s> for &'a Vec<u8> {
    type Slice = &'a [u8];
    #[inline]
    fn cut_bytes(&'s self, start: usize, end: usize) -> &'a [u8] {
        &self[start..end]
    }
}

macro_rules! owned_binary {
    ($($t:ty),*) => {$(
        impl<'s> BinarySlice<'s> for $t {
            type Slice = &'s [u8];
            #[inline]
            fn cut_bytes(&'s self, start: usize, end: usize) -> &'s [u8] {
                &AsRef::<[u8]>::as_ref(self)[start..end]
            }
        }
    )*};
}

owned_binary!(Vec<u8>, Box<[u8]>, Rc<[u8]>, Arc<[u8]>, Cow<'_, [u8]>);
