// The driver of the `parser` attribute.
#pragma once

#include "../parser/attr_args.h"
#include "../parser/parse.h"
#include "../syntax/token.h"

namespace gulm::codegen {

// Expands `#[parser(…)]` on `item`: checks that it is a function with a
// return type and an input parameter, rewrites its body, wraps it, and
// returns `#[allow(clippy::all, clippy::pedantic, clippy::nursery)]` followed
// by the function with `#[inline]` after its outer attributes and the new
// body. The first failed check is returned as a diagnostic instead.
parser::DResult<syntax::TokenBuffer> parser_attribute(const syntax::TokenBuffer& item,
                                                      const parser::AttrArgs& args);

}  // namespace gulm::codegen
