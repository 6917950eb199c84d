// The input parameter of a parser function, and the two hidden identifiers
// through which a wrapped body reaches its parser information and marker.
#pragma once

#include "../macro_input/parse.h"
#include "../syntax/tree/node.h"
#include "../syntax/tree/token.h"

namespace gulm::expand {

// The first parameter of a parser function: its identifier (with its own
// span) and a copy of the type its reference type points to.
struct InputParam {
  syntax::Token ident;
  syntax::Node ty;
};

// Finds the input parameter of the function item `function` (an ItemFn).
// Fails with "parsing functions require at least one input" at the
// parameter list's parentheses, or with "invalid type for parser input" at
// the first token of the first parameter when that parameter is a receiver,
// has no identifier pattern (or one that binds by `ref`), or is not of
// reference type (or refers to a `Box`, at the `Box`); and with "the parser
// input must be a mutable reference (`&mut`)" at the `&` of a shared
// reference to `Gulm<…>`.
macro_input::DResult<InputParam> extract_input_ident_ty(const syntax::Node& function);

// `____parse_parse_marker` at `span`.
syntax::Token parse_marker_ident(syntax::Span span);
// `____parse_parser_info` at `span`.
syntax::Token parser_info_ident(syntax::Span span);

}  // namespace gulm::expand
