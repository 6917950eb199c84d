// The new body of a parser function: the code around its own body that
// describes the function to the runtime, marks the input, reports to the
// debugger, attaches context to errors and rewinds the input.
#pragma once

#include "../parser/attr_args.h"
#include "../parser/parse.h"
#include "../syntax/node.h"
#include "../syntax/token.h"

namespace gulm::codegen {

// Builds the block that replaces the body of `function` (an ItemFn whose
// body has already been rewritten). `crate_prefix` starts every runtime
// path (`gulm`, or `crate` for `raw`); `output` is the declared return
// type. The function's inner attributes are not part of the block: the
// caller keeps them at the top of the new body.
//
// Every token the wrapper adds carries the function's span (that of its
// first token), except the rewind statements, which carry the span of the
// `rewind` or `peek` argument that asked for them, and the crate prefix,
// the name literal and the `raw` flag, which carry the call site.
parser::DResult<syntax::Node> wrapping_fn_block(const syntax::Node& function, syntax::TokenBuffer crate_prefix,
                                                const parser::AttrArgs& args, const syntax::Node& output);

}  // namespace gulm::codegen
