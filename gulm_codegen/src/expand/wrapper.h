// The new body of a parser function: the code around its own body that
// describes the function to the runtime, marks the input, reports to the
// debugger, attaches context to errors and rewinds the input.
#pragma once

#include <vector>

#include "../macro_input/attr_args.h"
#include "../macro_input/parse.h"
#include "../syntax/tree/node.h"
#include "../syntax/quote/quote.h"
#include "../syntax/tree/token.h"
#include "input_param.h"

namespace gulm::expand {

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
macro_input::DResult<syntax::Node> wrapping_fn_block(const syntax::Node& function, syntax::TokenBuffer crate_prefix,
                                                     const macro_input::AttrArgs& args, const syntax::Node& output);

// Appends to `out` the tokens of that block with `inner_attrs` at its top,
// for the attribute driver, which prints the new function right away and
// needs no tree of it: `body` is the function's body (inside `function`,
// its inner attributes taken out; its braces are re-spanned as the block
// wants them) and `input` what `extract_input_ident_ty` found. The tokens
// are those that `wrapping_fn_block` reads back, and are only read back
// here when the grammar might refuse them (nesting close to the readers'
// bound, and other shapes that well-formed functions do not have), so that
// the same diagnostic comes out.
macro_input::DResult<syntax::Unit> append_wrapped_body(syntax::Quote& out, const syntax::Node& function,
                                                       syntax::Node& body, const syntax::NodeList& inner_attrs,
                                                       const InputParam& input, const syntax::TokenBuffer& crate_prefix,
                                                       const macro_input::AttrArgs& args, const syntax::Node& output);

}  // namespace gulm::expand
