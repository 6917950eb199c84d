// Code generation for `switch!`: what a body read by the grammar of
// macro_input/switch.h becomes.
#pragma once

#include "../macro_input/switch.h"
#include "../syntax/tree/token.h"

namespace gulm::expand {

// The expression that replaces the invocation: one `if` chain of the cases,
// each case's `if` straight after the `else` that ends the case before it.
// The chain stops at an unguarded `_`, which gives the `{ ARM }` after the
// last `else` (a `_` first gives its ARM alone), or at the last case, whose
// `else` gets `{ }`.
syntax::TokenBuffer switch_to_tokens(const macro_input::Switch& sw);

}  // namespace gulm::expand
