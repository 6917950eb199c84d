// The entry points of the two macros, which the C entry (host/entry.cpp)
// and the viewer call.
#include "entry.h"

#include "../diagnostic/diagnostic.h"
#include "../base/check.h"
#include "../macro_input/switch.h"
#include "../base/scope.h"
#include "../syntax/tree/stream.h"
#include "compiler_depth.h"
#include "parser_attribute.h"
#include "switch_codegen.h"

namespace gulm::expand {

using diagnostic::Diagnostic;
using syntax::Span;

macro_input::DResult<TokenBuffer> expand_switch(const TokenBuffer& body_tokens) {
  auto sw = syntax::parse_all(body_tokens, macro_input::parse_nested<macro_input::Switch>);
  if (!sw.ok()) return std::move(sw).error();
  return switch_to_tokens(sw.value());
}

TokenBuffer parser_entry(const TokenBuffer& args_tokens, const TokenBuffer& item_tokens) {
  // Every error is reported, and the function stands beside them, as far
  // expanded as they allow: the callers of a function with a mistake in it
  // still find it, in the compiler and in an editor.
  std::vector<Diagnostic> errors;
  macro_input::AttrArgs args;
  auto read = syntax::parse_all(args_tokens, [&](syntax::ParseStream& s) -> syntax::Result<syntax::Unit> {
    args = macro_input::AttrArgs::read(s, errors);
    return syntax::Unit{};
  });
  if (!read.ok() && errors.empty()) errors.push_back(Diagnostic(read.error()));
  ParserExpansion expanded = expand_parser_item(item_tokens, args);
  if (errors.empty() && expanded.errors.empty()) return std::move(expanded.item);
  TokenBuffer out;
  // The arguments are a record read inside the attribute's own: their
  // errors leave it restyled once (see diagnostic::restyle), so that a help
  // line reads as it always has, with its message styled twice.
  for (Diagnostic& d : errors) out.append(diagnostic::emit_item(diagnostic::restyle(std::move(d))));
  for (Diagnostic& d : expanded.errors) out.append(diagnostic::emit_item(std::move(d)));
  out.append(std::move(expanded.item));
  return out;
}

TokenBuffer switch_entry(const TokenBuffer& body_tokens) {
  auto expanded = expand_switch(body_tokens);
  if (!expanded.ok()) return diagnostic::emit_expr(std::move(expanded).error());
  return std::move(expanded).value();
}

}  // namespace gulm::expand
