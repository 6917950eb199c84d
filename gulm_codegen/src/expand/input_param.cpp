#include "input_param.h"

#include "../syntax/views.h"

namespace gulm::expand {

using diagnostic::Diagnostic;
using syntax::Node;
using syntax::NodeKind;
using syntax::Span;
using syntax::Token;

macro_input::DResult<InputParam> extract_input_ident_ty(const Node& function) {
  const syntax::Signature sig{syntax::ItemFn(function).sig()};
  const Node* first = sig.inputs().front();
  if (first == nullptr) {
    return Diagnostic::error(syntax::node_span(sig.params()), "parsing functions require at least one input");
  }

  const syntax::FnArg arg(*first);
  // The first token of the parameter: its first attribute's `#`, else the
  // first token of its pattern.
  auto invalid = [&] { return Diagnostic::error(syntax::node_span(arg.node()), "invalid type for parser input"); };
  if (arg.receiver() != nullptr) return invalid();
  const Node* typed_node = arg.typed();
  if (typed_node == nullptr) return invalid();
  const syntax::PatType typed(*typed_node);
  // Fragments of a `macro_rules!` macro (`$p:pat`, `$t:ty`) arrive as
  // invisible groups, which stand for the pattern or type inside them.
  const Node* pat = syntax::strip_fragments(&typed.pat(), NodeKind::PatGroup);
  if (pat == nullptr || pat->kind != NodeKind::PatIdent) return invalid();
  const Node* ty = syntax::strip_fragments(typed.ty(), NodeKind::TypeGroup);
  if (ty == nullptr || ty->kind != NodeKind::TypeRef) return invalid();

  return InputParam{syntax::PatIdent(*pat).name(), syntax::TypeRef(*ty).elem()};
}

Token parse_marker_ident(Span span) { return Token::ident("____parse_parse_marker", span); }

Token parser_info_ident(Span span) { return Token::ident("____parse_parser_info", span); }

}  // namespace gulm::expand
