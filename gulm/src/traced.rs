//! The fast path of the busiest primitives and combinators: they run as
//! parser functions only while something watches the input, and otherwise
//! run their bodies directly, which the compiler inlines into the caller.
//! What they return is the same either way.

use crate::error::Result;
use crate::location::ParserInfo;
use crate::stream::{Gulm, Input};

/// Whether the input asks the code around parser functions for anything:
/// a debugger to tell, or a stack of context to fill. When it does not,
/// that code does nothing a caller could see, and the busiest primitives
/// run their bodies directly, which the compiler can then inline into the
/// caller; when it does, they run as parser functions (see [`run`]), so
/// that a debugger and the context stack see them as they see the others.
#[inline]
pub(crate) fn watched<I>(input: &Gulm<I>) -> bool {
    input.options.debugger.is_some() || input.options.stacked_context
}

/// Runs `body`, the body of the runtime's parser `name`: directly when
/// nothing watches the input, else as the parser function `name`.
#[inline(always)]
pub(crate) fn run<I, T>(
    input: &mut Gulm<I>,
    name: &'static str,
    body: impl FnOnce(&mut Gulm<I>) -> Result<T>,
) -> Result<T> {
    if watched(input) {
        return traced(input, name, body);
    }
    body(input)
}

/// Runs `body` as the code around a `#[parser(raw)]` function named `name`
/// runs its body: the debugger sees it enter and exit, and with stacked
/// context its failure pushes its frame. Out of line, so that the fast
/// path of [`run`] stays small.
#[cold]
#[inline(never)]
fn traced<I, T>(input: &mut Gulm<I>, name: &'static str, body: impl FnOnce(&mut Gulm<I>) -> Result<T>) -> Result<T> {
    let info = ParserInfo { name, raw: true };
    if let Some(ref mut debugger) = input.options.debugger {
        debugger.on_entry(&info);
    }
    let mark = Input::mark(input, &info);
    let mut result = body(input);
    match result {
        Ok(_) => {}
        Err(ref mut error) if input.options.stacked_context => {
            let ctxt = Input::context(input, mark);
            error.push_info(info, ctxt);
        }
        Err(_) => {}
    }
    if input.options.debugger.is_some() {
        let ctxt = Input::context(input, mark);
        if let Some(ref mut debugger) = input.options.debugger {
            debugger.on_exit(&info, result.is_ok(), ctxt);
        }
    }
    result
}
