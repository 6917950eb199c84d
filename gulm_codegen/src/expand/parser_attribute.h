// The driver of the `parser` attribute.
#pragma once

#include <vector>

#include "../macro_input/attr_args.h"
#include "../macro_input/parse.h"
#include "../syntax/tree/node.h"
#include "../syntax/tree/token.h"

namespace gulm::expand {

// What `#[parser(…)]` makes of an item, in every case.
struct ParserExpansion {
  // Errors of the expansion's own that the entry reports beside `item`.
  std::vector<diagnostic::Diagnostic> errors;
  // The error that stopped the expansion, which `item` reports itself as
  // the function's body: none or one (a vector, as for `errors`).
  std::vector<diagnostic::Diagnostic> fatal;
  // A syntax error of the item, which the compiler has reported already
  // when it read the item before handing it over: none or one.
  std::vector<diagnostic::Diagnostic> reported;
  // The expansion; after an error, as much of it as the error allows, or
  // the function with its signature and a body that holds the error (or,
  // after a syntax error, only diverges); an item that is no function
  // stays as it is. Empty after a syntax error in the signature.
  syntax::TokenBuffer item;
};
ParserExpansion expand_parser_item(const syntax::TokenBuffer& item, const macro_input::AttrArgs& args);

// Expands `#[parser(…)]` on `item`: checks that it is a function with a
// return type and an input parameter, rewrites its body, wraps it, and
// returns `#[allow(clippy::all, clippy::pedantic, clippy::nursery)]` followed
// by the function with `#[inline]` after its outer attributes (unless one of
// them is an inline attribute of its own) and the new body. The first
// failed check (or syntax error) is returned as a diagnostic instead.
macro_input::DResult<syntax::TokenBuffer> parser_attribute(const syntax::TokenBuffer& item,
                                                           const macro_input::AttrArgs& args);

// Whether the outer attribute `attr` (an Attr node) is the `parser`
// attribute: its path is `parser`, `gulm::parser` or `gulm_codegen::parser`
// (the last two possibly with a leading `::`), alone or with arguments in a
// group, written out or handed over as a `$m:meta` fragment. Gives the
// attribute's MetaPath or MetaList, or nullptr for any other attribute. The
// expansion viewer finds the functions to expand with it, and the body
// rewriter leaves the parser functions nested in a body to their own
// expansion.
const syntax::Node* parser_attribute_meta(const syntax::Node& attr);

}  // namespace gulm::expand
