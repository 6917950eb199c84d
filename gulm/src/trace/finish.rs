//! Writing the trace of an input before the input is dropped.

use std::any::{Any, TypeId};

use super::env::Sink;
use crate::stream::Gulm;

/// Writes the trace that `GULM_TRACE` asked of `input` now, rather than
/// when the input is dropped, and stops recording; returns whether there
/// was one. For a program that ends with [`std::process::exit`] while the
/// input is still there, which drops nothing.
///
/// ```
/// use gulm::{digit, Gulm};
///
/// let mut input = Gulm::new("7");
/// digit(&mut input).unwrap();
/// // Without GULM_TRACE, there is no trace to write.
/// assert!(!gulm::trace::finish(&mut input));
/// ```
pub fn finish<I>(input: &mut Gulm<I>) -> bool {
    let debugger = match input.options.debugger.take() {
        Some(debugger) => debugger,
        None => return false,
    };
    // `Any` is a supertrait of `Debugger`: this is the debugger's own type.
    if Any::type_id(&*debugger) == TypeId::of::<Sink>() {
        drop(debugger);
        true
    } else {
        input.options.debugger = Some(debugger);
        false
    }
}
