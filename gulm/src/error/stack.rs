//! The stack of frames an error carries: boxed, and absent while empty, so
//! that every result stays small.

use std::fmt;
use std::ops::{Deref, DerefMut};

use super::Frame;

/// The frames of an [`Error`](crate::Error)'s stack, innermost first.
///
/// It reads and changes as the `Vec<Frame>` it dereferences to
/// (`error.stack.len()`, `error.stack[0]`, `error.stack.push(…)`, `for frame
/// in &error.stack`), compares with vectors, slices and arrays of frames,
/// and converts from and into a `Vec<Frame>`. An empty stack, which is
/// every error's stack unless `options.stacked_context` is on, holds
/// nothing on the heap and takes one word in the error.
///
/// ```
/// use gulm::error::Stack;
/// use gulm::{Error, Frame, ParserInfo, Position, Span};
///
/// let mut error = Error::new(Position::START, "digit", "expected digit");
/// assert!(error.stack.is_empty());
/// let frame = Frame { info: ParserInfo { name: "number", raw: false }, span: Span { start: Position::START, end: Position::START } };
/// error.stack.push(frame);
/// assert_eq!(error.stack, [frame]);
/// error.stack = Stack::from(vec![frame, frame]);
/// assert_eq!((error.stack.len(), Vec::from(error.stack)), (2, vec![frame, frame]));
/// ```
#[derive(Clone, Default)]
// The box is the point: one word in every error instead of a vector's three.
#[allow(clippy::box_collection)]
pub struct Stack(Option<Box<Vec<Frame>>>);

/// The frames of every empty stack.
static EMPTY: Vec<Frame> = Vec::new();

impl Stack {
    /// Whether the stack holds nothing on the heap: no frame was ever
    /// pushed and no vector given to it.
    #[inline(always)]
    pub(crate) fn is_unallocated(&self) -> bool {
        self.0.is_none()
    }
}

impl Deref for Stack {
    type Target = Vec<Frame>;
    #[inline]
    fn deref(&self) -> &Vec<Frame> {
        self.0.as_deref().unwrap_or(&EMPTY)
    }
}

impl DerefMut for Stack {
    #[inline]
    fn deref_mut(&mut self) -> &mut Vec<Frame> {
        self.0.get_or_insert_with(Box::default)
    }
}

impl From<Vec<Frame>> for Stack {
    fn from(frames: Vec<Frame>) -> Stack {
        Stack(Some(Box::new(frames)))
    }
}

impl From<Stack> for Vec<Frame> {
    fn from(stack: Stack) -> Vec<Frame> {
        stack.0.map_or_else(Vec::new, |frames| *frames)
    }
}

/// Shown as the list of its frames.
impl fmt::Debug for Stack {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        fmt::Debug::fmt(&**self, f)
    }
}

/// Stacks are equal when their frames are, however they are held.
impl PartialEq for Stack {
    fn eq(&self, other: &Stack) -> bool {
        **self == **other
    }
}

impl Eq for Stack {}

impl PartialEq<Vec<Frame>> for Stack {
    fn eq(&self, other: &Vec<Frame>) -> bool {
        **self == *other
    }
}

impl PartialEq<[Frame]> for Stack {
    fn eq(&self, other: &[Frame]) -> bool {
        self[..] == *other
    }
}

impl<const N: usize> PartialEq<[Frame; N]> for Stack {
    fn eq(&self, other: &[Frame; N]) -> bool {
        self[..] == other[..]
    }
}

impl<'a> IntoIterator for &'a Stack {
    type Item = &'a Frame;
    type IntoIter = std::slice::Iter<'a, Frame>;
    fn into_iter(self) -> Self::IntoIter {
        self.iter()
    }
}

impl<'a> IntoIterator for &'a mut Stack {
    type Item = &'a mut Frame;
    type IntoIter = std::slice::IterMut<'a, Frame>;
    fn into_iter(self) -> Self::IntoIter {
        self.iter_mut()
    }
}

impl IntoIterator for Stack {
    type Item = Frame;
    type IntoIter = std::vec::IntoIter<Frame>;
    fn into_iter(self) -> Self::IntoIter {
        Vec::from(self).into_iter()
    }
}

#[cfg(test)]
mod tests {
    use super::*;
    use crate::location::{ParserInfo, Position, Span};

    #[test]
    fn an_empty_stack_is_one_word_and_equal_however_it_is_held() {
        assert_eq!(std::mem::size_of::<Stack>(), std::mem::size_of::<usize>());
        let frame = Frame {
            info: ParserInfo { name: "p", raw: false },
            span: Span { start: Position::START, end: Position::START },
        };
        let mut grown = Stack::default();
        grown.push(frame);
        grown.pop();
        // Emptied after a push, it holds a vector; still equal to the empty one.
        assert!(!grown.is_unallocated() && Stack::default().is_unallocated());
        assert_eq!(grown, Stack::default());
        assert_eq!(format!("{grown:?}"), "[]");
        grown.push(frame);
        assert_ne!(grown, Stack::default());
        assert_eq!(grown.iter().count(), 1);
    }
}
