#include "parser_attribute.h"

#include <string_view>
#include <vector>

#include "../syntax/grammar.h"
#include "../syntax/quote.h"
#include "hidden.h"
#include "transformer.h"
#include "wrapper.h"

namespace gulm::codegen {

using diagnostic::Diagnostic;
using syntax::Node;
using syntax::NodeList;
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
NodeList take_inner_attrs(Node& block) {
  NodeList attrs;
  Node* group = block_group(block);
  if (group == nullptr) return attrs;
  size_t n = 0;
  while (n < group->kids.size() && group->kids[n].kind == NodeKind::Attr) ++n;
  attrs.reserve(n);
  for (size_t i = 0; i < n; ++i) attrs.push_back(std::move(group->kids[i]));
  group->kids.erase(group->kids.begin(), group->kids.begin() + static_cast<std::ptrdiff_t>(n));
  return attrs;
}

}  // namespace

parser::DResult<TokenBuffer> parser_attribute(const TokenBuffer& item, const parser::AttrArgs& args) {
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

  GULM_TRY_ASSIGN(const InputParam input, extract_input_ident_ty(function));
  TokenBuffer input_tokens;
  input_tokens.push(input.ident);
  syntax::Result<Node> input_expr = syntax::parse_expr_all(input_tokens);
  if (!input_expr.ok()) {
    return Diagnostic::error(input.ident.span, "bad function: " + input_expr.error().message());
  }

  ParserTransformer transformer(std::move(input_expr).value(), output);
  transformer.visit_function(function);
  if (transformer.too_deep()) return Diagnostic::error(*transformer.too_deep(), "nesting too deep");

  TokenBuffer crate_prefix;
  crate_prefix.push(syntax::Token::ident(args.raw ? "crate" : "gulm", Span::call_site()));

  // The new function is printed as it is made: the allow attribute, the
  // function's attributes, `#[inline]`, the rest of the function, and the
  // new body in place of the old one, which keeps its inner attributes at
  // the top. (`# [ inline ]` is a well-formed attribute and needs no check.)
  Node* body = syntax::fn_body(function);
  NodeList inner = take_inner_attrs(*body);
  Quote out;
  // The wrapper adds about 330 tokens, the rewriting some for each `?`.
  out.buffer().reserve(2 * item.size() + 384);
  out.code("# [ allow ( clippy :: all , clippy :: pedantic , clippy :: nursery ) ]");
  const size_t after_attrs = syntax::skip_attrs(function);
  for (size_t i = 0; i < function.kids.size(); ++i) {
    if (i == after_attrs) out.code("# [ inline ]");
    const Node& kid = function.kids[i];
    if (&kid == body) {
      GULM_TRY(append_wrapped_body(out, function, *body, inner, input, crate_prefix, args, output));
    } else if (i + 1 == function.kids.size() && kid.is_group(syntax::Delimiter::None)) {
      // A body in an invisible group (a `$b:block` fragment) stays in it.
      out.buffer().push(kid.tok);
      for (const Node& k : kid.kids) {
        if (&k == body) {
          GULM_TRY(append_wrapped_body(out, function, *body, inner, input, crate_prefix, args, output));
        } else {
          out.node(k);
        }
      }
      out.buffer().push(syntax::Token::close(kid.tok.delim, kid.tok.span_close));
    } else {
      out.node(kid);
    }
  }
  return out.take();
}

namespace {

bool is_parser_path(const Node& path) {
  bool leading_colons = false;
  std::vector<std::string_view> segs;
  for (const Node& k : path.kids) {
    if (k.kind == NodeKind::PathSegment) {
      // A segment with generic arguments names no macro.
      if (k.kids.size() != 1 || !k.kids[0].is_leaf()) return false;
      segs.push_back(k.kids[0].tok.text);
    } else if (segs.empty()) {
      leading_colons = true;
    }
  }
  if (segs.size() == 1) return !leading_colons && segs[0] == "parser";
  return segs.size() == 2 && segs[1] == "parser" && (segs[0] == "gulm" || segs[0] == "gulm_codegen");
}

}  // namespace

const Node* parser_attribute_meta(const Node& attr) {
  // Outer attributes only: `#` and the bracket group.
  if (attr.kind != NodeKind::Attr || attr.kids.size() != 2) return nullptr;
  const Node* meta = &attr.kids[1];
  while (meta->is_group() && meta->kids.size() == 1) meta = &meta->kids[0];
  if (meta->kind != NodeKind::MetaPath && meta->kind != NodeKind::MetaList) return nullptr;
  if (meta->kids.empty() || meta->kids[0].kind != NodeKind::Path) return nullptr;
  return is_parser_path(meta->kids[0]) ? meta : nullptr;
}

}  // namespace gulm::codegen
