// The driver of the `parser` attribute.
#pragma once

#include "../macro_input/attr_args.h"
#include "../macro_input/parse.h"
#include "../syntax/node.h"
#include "../syntax/token.h"

namespace gulm::codegen {

// Expands `#[parser(…)]` on `item`: checks that it is a function with a
// return type and an input parameter, rewrites its body, wraps it, and
// returns `#[allow(clippy::all, clippy::pedantic, clippy::nursery)]` followed
// by the function with `#[inline]` after its outer attributes and the new
// body. The first failed check is returned as a diagnostic instead.
parser::DResult<syntax::TokenBuffer> parser_attribute(const syntax::TokenBuffer& item,
                                                      const parser::AttrArgs& args);

// Whether the outer attribute `attr` (an Attr node) is the `parser`
// attribute: its path is `parser`, `gulm::parser` or `gulm_codegen::parser`
// (the last two possibly with a leading `::`), alone or with arguments in a
// group, written out or handed over as a `$m:meta` fragment. Gives the
// attribute's MetaPath or MetaList, or nullptr for any other attribute. The
// expansion viewer finds the functions to expand with it, and the body
// rewriter leaves the parser functions nested in a body to their own
// expansion.
const syntax::Node* parser_attribute_meta(const syntax::Node& attr);

}  // namespace gulm::codegen
