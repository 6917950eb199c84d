#include "parser_attribute.h"

#include "../syntax/grammar.h"
#include "../syntax/quote.h"
#include "hidden.h"
#include "transformer.h"
#include "wrapper.h"

namespace gulm::codegen {

using diagnostic::Diagnostic;
using syntax::Node;
using syntax::NodeKind;
using syntax::Quote;
using syntax::Span;
using syntax::TokenBuffer;

namespace {

// The brace group of a Block node.
Node* block_group(Node& block) {
  for (Node& kid : block.kids) {
    if (kid.is_group(syntax::Delimiter::Brace)) return &kid;
  }
  return nullptr;
}

// Removes the inner attributes from the top of a block and returns them.
std::vector<Node> take_inner_attrs(Node& block) {
  std::vector<Node> attrs;
  Node* group = block_group(block);
  if (group == nullptr) return attrs;
  size_t n = 0;
  while (n < group->kids.size() && group->kids[n].kind == NodeKind::Attr) ++n;
  attrs.assign(std::make_move_iterator(group->kids.begin()),
               std::make_move_iterator(group->kids.begin() + static_cast<std::ptrdiff_t>(n)));
  group->kids.erase(group->kids.begin(), group->kids.begin() + static_cast<std::ptrdiff_t>(n));
  return attrs;
}

}  // namespace

parser::DResult<TokenBuffer> parser_attribute(TokenBuffer item, const parser::AttrArgs& args) {
  const Span item_span = item.empty() ? Span::call_site() : item[0].span;

  syntax::Result<Node> parsed = syntax::parse_item_all(item);
  if (!parsed.ok() || parsed->kind != NodeKind::ItemFn || syntax::fn_body(*parsed) == nullptr) {
    return Diagnostic::error(item_span, "`parser` attribute only supports functions");
  }
  Node function = std::move(parsed).value();

  Node& sig = syntax::fn_sig(function);
  const Node* declared = syntax::sig_output(sig);
  if (declared == nullptr) return Diagnostic::error(syntax::node_span(sig), "parse function requires return type");
  const Node output = *declared;

  const InputParam input = GULM_TRY(extract_input_ident_ty(function));
  TokenBuffer input_tokens;
  input_tokens.push(input.ident);
  syntax::Result<Node> input_expr = syntax::parse_expr_all(input_tokens);
  if (!input_expr.ok()) {
    return Diagnostic::error(input.ident.span, "bad function: " + input_expr.error().message());
  }

  ParserTransformer transformer(std::move(input_expr).value(), output);
  transformer.visit_function(function);

  TokenBuffer crate_prefix;
  crate_prefix.push(syntax::Token::ident(args.raw ? "crate" : "gulm", Span::call_site()));

  Quote inline_quote;
  inline_quote.code("# [ inline ]");
  syntax::Result<std::vector<Node>> inline_attr = syntax::parse_outer_attrs_all(inline_quote.take());
  if (!inline_attr.ok()) return Diagnostic::error(item_span, "bad function: " + inline_attr.error().message());

  Node block = GULM_TRY(wrapping_fn_block(function, std::move(crate_prefix), args, output));

  // The inner attributes written at the top of the body stay at the top of
  // the new one.
  Node* body = syntax::fn_body(function);
  std::vector<Node> inner = take_inner_attrs(*body);
  *body = std::move(block);
  if (Node* group = block_group(*body)) {
    group->kids.insert(group->kids.begin(), std::make_move_iterator(inner.begin()),
                       std::make_move_iterator(inner.end()));
  }

  const size_t after_attrs = syntax::skip_attrs(function);
  function.kids.insert(function.kids.begin() + static_cast<std::ptrdiff_t>(after_attrs),
                       std::make_move_iterator(inline_attr->begin()), std::make_move_iterator(inline_attr->end()));

  Quote out;
  out.code("# [ allow ( clippy :: all , clippy :: pedantic , clippy :: nursery ) ]");
  out.node(function);
  return out.take();
}

}  // namespace gulm::codegen
