#include "parser_attribute.h"

#include <string_view>
#include <utility>
#include <vector>

#include "../syntax/grammar.h"
#include "../syntax/quote.h"
#include "../syntax/views.h"
#include "input_param.h"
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

// Removes the inner attributes from the top of a block and returns them.
NodeList take_inner_attrs(Node& block) {
  NodeList attrs;
  Node* group = syntax::Block(block).braces();
  if (group == nullptr) return attrs;
  const syntax::Children<Node> inner = syntax::attrs_of(*group);
  const size_t n = inner.size();
  attrs.reserve(n);
  for (Node& attr : inner) attrs.push_back(std::move(attr));
  group->kids.erase(group->kids.begin(), group->kids.begin() + static_cast<std::ptrdiff_t>(n));
  return attrs;
}

}  // namespace

parser::DResult<TokenBuffer> parser_attribute(const TokenBuffer& item, const parser::AttrArgs& args) {
  const Span item_span = item.empty() ? Span::call_site() : item[0].span;

  syntax::Result<Node> parsed = syntax::parse_item_all(item);
  if (!parsed.ok() || parsed->kind != NodeKind::ItemFn || syntax::ItemFn(*parsed).body() == nullptr) {
    return Diagnostic::error(item_span, "`parser` attribute only supports functions");
  }
  Node function = std::move(parsed).value();

  const syntax::Signature sig = syntax::ItemFn(std::as_const(function)).sig();
  const Node* declared = sig.output();
  if (declared == nullptr) {
    return Diagnostic::error(syntax::node_span(sig.node()), "parse function requires return type");
  }
  const Node output = *declared;

  GULM_TRY_ASSIGN(const InputParam input, extract_input_ident_ty(function));
  TokenBuffer input_tokens;
  input_tokens.push(input.ident);
  syntax::Result<Node> input_expr = syntax::parse_expr_all(input_tokens);
  if (!input_expr.ok()) {
    return Diagnostic::error(input.ident.span, "bad function: " + input_expr.error().message());
  }

  ParserTransformer transformer(std::move(input_expr).value(), output);
  transformer.visit_children(function);
  syntax::check_tree(function);
  if (transformer.too_deep()) return Diagnostic::error(*transformer.too_deep(), "nesting too deep");

  TokenBuffer crate_prefix;
  crate_prefix.push(syntax::Token::ident(args.raw ? "crate" : "gulm", Span::call_site()));

  // The new function is printed as it is made: the allow attribute, the
  // function's attributes, `#[inline]`, the rest of the function, and the
  // new body in place of the old one, which keeps its inner attributes at
  // the top. (`# [ inline ]` is a well-formed attribute and needs no check.)
  const syntax::ItemFn fn(function);
  Node* body = fn.body();
  NodeList inner = take_inner_attrs(*body);
  Quote out;
  // The wrapper adds about 330 tokens, the rewriting some for each `?`.
  out.buffer().reserve(2 * item.size() + 384);
  out.code<"# [ allow ( clippy :: all , clippy :: pedantic , clippy :: nursery ) ]">();
  const Node* after_attrs = syntax::after_attrs(function).begin();
  for (const Node& kid : function.kids) {
    if (&kid == after_attrs) out.code<"# [ inline ]">();
    if (&kid == body) {
      GULM_TRY(append_wrapped_body(out, function, *body, inner, input, crate_prefix, args, output));
    } else if (&kid == fn.body_fragment()) {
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
  const syntax::Path p(path);
  leading_colons = p.global();
  for (const syntax::PathSegment seg : p.segments()) {
    // A segment with generic arguments names no macro.
    if (seg.args() != nullptr) return false;
    segs.push_back(seg.name().text);
  }
  if (segs.size() == 1) return !leading_colons && segs[0] == "parser";
  return segs.size() == 2 && segs[1] == "parser" && (segs[0] == "gulm" || segs[0] == "gulm_codegen");
}

}  // namespace

const Node* parser_attribute_meta(const Node& attr) {
  // Outer attributes only: `#` and the bracket group.
  const auto a = syntax::Attr<const Node>::cast(attr);
  if (!a || a->inner()) return nullptr;
  const Node* meta = a->meta();
  if (meta == nullptr || (meta->kind != NodeKind::MetaPath && meta->kind != NodeKind::MetaList)) return nullptr;
  const Node* path = syntax::meta_path(*meta);
  return path != nullptr && is_parser_path(*path) ? meta : nullptr;
}

}  // namespace gulm::codegen
