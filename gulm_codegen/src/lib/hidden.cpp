#include "hidden.h"

#include "../syntax/grammar.h"

namespace gulm::codegen {

using diagnostic::Diagnostic;
using syntax::Node;
using syntax::NodeKind;
using syntax::Span;
using syntax::Token;

namespace {

// The node inside a PatGroup or TypeGroup (`Group(None)[ X ]`).
Node* fragment_content(const Node& fragment) {
  if (fragment.kids.empty() || !fragment.kids.front().is_group() || fragment.kids.front().kids.empty()) return nullptr;
  return const_cast<Node*>(&fragment.kids.front().kids.front());
}

}  // namespace

parser::DResult<InputParam> extract_input_ident_ty(const Node& function) {
  // The grammar accessors take mutable nodes; they only look children up.
  Node& sig = syntax::fn_sig(const_cast<Node&>(function));
  const std::vector<Node*> inputs = syntax::sig_inputs(sig);
  if (inputs.empty()) {
    return Diagnostic::error(syntax::node_span(syntax::sig_params(sig)),
                             "parsing functions require at least one input");
  }

  Node& arg = *inputs.front();
  // The first token of the parameter: its first attribute's `#`, else the
  // first token of its pattern.
  auto invalid = [&] { return Diagnostic::error(syntax::node_span(arg), "invalid type for parser input"); };
  if (syntax::fn_arg_is_receiver(arg)) return invalid();
  Node* typed = syntax::fn_arg_pat_type(arg);
  if (typed == nullptr) return invalid();
  // Fragments of a `macro_rules!` macro (`$p:pat`, `$t:ty`) arrive as
  // invisible groups, which stand for the pattern or type inside them.
  const Node* pat = &syntax::pat_type_pat(*typed);
  while (pat && pat->kind == NodeKind::PatGroup) pat = fragment_content(*pat);
  if (pat == nullptr || pat->kind != NodeKind::PatIdent) return invalid();
  Node* ty = &syntax::pat_type_ty(*typed);
  while (ty && ty->kind == NodeKind::TypeGroup) ty = fragment_content(*ty);
  if (ty == nullptr || ty->kind != NodeKind::TypeRef) return invalid();

  return InputParam{syntax::pat_ident_name(*pat), syntax::type_ref_elem(*ty)};
}

Token parse_marker_ident(Span span) { return Token::ident("____parse_parse_marker", span); }

Token parser_info_ident(Span span) { return Token::ident("____parse_parser_info", span); }

}  // namespace gulm::codegen
