// The two macro expansions behind the C entry (host/entry.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "../macro_input/attr_args.h"
#include "../macro_input/parse.h"
#include "../syntax/tree/token.h"

namespace gulm::expand {

using syntax::TokenBuffer;

// `switch!{…}`: the expression for `body_tokens`, or the diagnostic that
// replaces it.
macro_input::DResult<TokenBuffer> expand_switch(const TokenBuffer& body_tokens);

// The whole `parser` entry: reads the arguments, expands, and turns every
// failure into item-position compile-error tokens.
TokenBuffer parser_entry(const TokenBuffer& args_tokens, const TokenBuffer& item_tokens);
// The whole `switch` entry; failures become an expression-position block of
// compile-error tokens.
TokenBuffer switch_entry(const TokenBuffer& body_tokens);

}  // namespace gulm::expand
