// The two macro expansions behind `gulm_codegen_expand`.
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

// How the C entry runs an expansion: `work(context)`, which gives the wire
// to hand over, in a scope of its own, with every failure made one of the
// entry's results (see `gulm_codegen_expand`), a fault that the scope finds
// when it ends included. Tests call it to make faults that no input makes.
int run_in_scope(uint32_t kind, std::string (*work)(void*), void* context, uint8_t** out, size_t* out_len);

}  // namespace gulm::expand
