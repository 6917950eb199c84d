// Expanding the macros of a file as the compiler does: every item that
// carries a `#[parser]`, `#[parser(…)]` or `#[gulm::parser(…)]` attribute, at
// any depth, goes to the attribute's entry point with the attribute's
// argument tokens and the item's tokens without the attribute; the `switch!`
// invocations with a context prefix inside each expansion go to the `switch`
// entry point, and so do those inside that expansion.
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "expand/compiler_depth.h"
#include "expand/entry.h"
#include "expand/parser_attribute.h"
#include "base/check.h"
#include "syntax/views/children.h"
#include "syntax/read/grammar.h"
#include "syntax/quote/quote.h"
#include "syntax/tree/stream.h"
#include "syntax/views/views.h"
#include "syntax/tree/visit.h"
#include "viewer.h"

namespace gulm::viewer {

namespace {

// The compiler gives the tokens that a macro makes without a span of the
// user's the span of the invocation; here the call site is span 0 for every
// invocation, so each expansion's call-site tokens are moved to its
// invocation before they are looked at again.
void place_call_site(TokenBuffer& buf, Span invocation) {
  auto fix = [&](Span& s) {
    if ((s.id & ~Span::kExpansionBit) == 0) s.id = invocation.id | (s.id & Span::kExpansionBit);
  };
  for (Token& t : buf.tokens_mut()) {
    fix(t.span);
    fix(t.span_open);
    fix(t.span_close);
  }
}

// For an outer attribute naming the `parser` macro: its argument tokens
// (empty for `#[parser]`). Nothing for any other attribute.
std::optional<TokenBuffer> parser_attr_args(const Node& attr) {
  const Node* meta = gulm::expand::parser_attribute_meta(attr);
  if (!meta) return std::nullopt;
  if (const auto list = gulm::syntax::MetaList<const Node>::cast(*meta))
    return gulm::syntax::print_children(list->args());
  return TokenBuffer{};
}

bool is_primary(NodeKind k) {
  switch (k) {
    case NodeKind::ExprParen:
    case NodeKind::ExprTuple:
    case NodeKind::ExprArray:
    case NodeKind::ExprRepeat:
    case NodeKind::ExprPath:
    case NodeKind::ExprLit:
    case NodeKind::ExprCall:
    case NodeKind::ExprMethodCall:
    case NodeKind::ExprField:
    case NodeKind::ExprIndex:
    case NodeKind::ExprMacro:
    case NodeKind::ExprTry:
    case NodeKind::ExprAwait:
    case NodeKind::ExprStruct:
      return true;
    default:
      return false;
  }
}

// Expression kinds whose operands bind tighter than the expression itself:
// a `switch!` expansion standing there is printed in parentheses, since the
// compiler treats an expansion as one operand whatever it holds.
bool binds_operands(NodeKind k) {
  switch (k) {
    case NodeKind::ExprBinary:
    case NodeKind::ExprUnary:
    case NodeKind::ExprReference:
    case NodeKind::ExprCast:
    case NodeKind::ExprRange:
    case NodeKind::ExprMethodCall:
    case NodeKind::ExprField:
    case NodeKind::ExprIndex:
    case NodeKind::ExprTry:
    case NodeKind::ExprAwait:
    case NodeKind::ExprCall:
      return true;
    default:
      return false;
  }
}

class Expander : public syntax::VisitMut {
 public:
  // The compiler would read the expansion back on its main thread of the
  // default size: a body it could not read is refused here as it is there.
  explicit Expander(std::vector<Report>& errors) : errors_(errors) {
    gulm::expand::set_compiler_stack(gulm::expand::kCompilerDefaultStack);
  }

  void visit_item(Node& n) override {
    for (const Node& attr : gulm::syntax::attrs_of(std::as_const(n))) {
      auto args = parser_attr_args(attr);
      if (!args) continue;
      const Span invocation = gulm::syntax::node_span(attr);
      const Node item = gulm::syntax::without_child(n, attr);
      TokenBuffer out;
      try {
        out = gulm::expand::parser_entry(*args, gulm::syntax::print(item));
      } catch (const gulm::syntax::CheckFailure& p) {
        errors_.push_back({"custom attribute panicked", invocation, {std::string("message: ") + p.what()}});
        visit_children(n);
        return;
      } catch (const std::exception& e) {
        out = internal_error(invocation, e.what());
      }
      place_call_site(out, invocation);
      n = reparse(out, /*as_expr=*/false);
      visit(n);
      return;
    }
    visit_children(n);
  }

  void visit_Macro(Node& n) override {
    const gulm::syntax::Macro mac(std::as_const(n));
    if (gulm::syntax::last_segment(mac) != "switch") return;
    const Node& body = mac.body();
    const Node* first = gulm::syntax::first_child(body);
    if (first == nullptr || !first->is_group(Delimiter::Bracket)) return;
    const Span invocation = gulm::syntax::node_span(n);
    TokenBuffer out;
    try {
      out = gulm::expand::switch_entry(gulm::syntax::print_children(body));
    } catch (const gulm::syntax::CheckFailure& p) {
      errors_.push_back({"proc macro panicked", invocation, {std::string("message: ") + p.what()}});
      return;
    } catch (const std::exception& e) {
      out = internal_error(invocation, e.what(), /*expr=*/true);
    }
    place_call_site(out, invocation);
    n = reparse(out, /*as_expr=*/true);
    visit(n);
  }

  void visit_expr(Node& n) override {
    gulm::syntax::VisitMut::visit_expr(n);
    if (!binds_operands(n.kind)) return;
    for (Node& k : gulm::syntax::children(n)) {
      if (k.kind != NodeKind::ExprMacro || gulm::syntax::children(k).empty()) continue;
      Node& inner = *gulm::syntax::macro_or_expansion(gulm::syntax::ExprMacro(k));
      if (inner.kind == NodeKind::Macro || inner.kind == NodeKind::Tokens || is_primary(inner.kind)) continue;
      // An expanded switch in operand position.
      Node group = Node::group(Delimiter::Parenthesis);
      group.push(std::move(inner));
      Node paren(NodeKind::ExprParen);
      paren.push(std::move(group));
      inner = std::move(paren);
    }
  }

 private:
  static TokenBuffer internal_error(Span at, const std::string& what, bool expr = false) {
    TokenBuffer t;
    if (expr) t.open_group(Delimiter::Brace, at, at, at);
    t.push(Token::punct(':', gulm::syntax::Spacing::Joint, at));
    t.push(Token::punct(':', gulm::syntax::Spacing::Alone, at));
    t.push(Token::ident("core", at));
    t.push(Token::punct(':', gulm::syntax::Spacing::Joint, at));
    t.push(Token::punct(':', gulm::syntax::Spacing::Alone, at));
    t.push(Token::ident("compile_error", at));
    t.push(Token::punct('!', gulm::syntax::Spacing::Alone, at));
    const size_t g = t.open_group(Delimiter::Brace, at, at, at);
    t.push(Token::literal(gulm::syntax::escape_str_literal("internal error in gulm_codegen: " + what), at));
    t.close_group(g);
    if (expr) {
      t.push(Token::punct(';', gulm::syntax::Spacing::Alone, at));
      t.close_group(0);
    }
    return t;
  }

  // An expansion read back as items (an attribute's) or as one expression
  // (a switch's), so that the macros inside it can be found; tokens that do
  // not read back are kept as they are, and reported, as the compiler would.
  Node reparse(const TokenBuffer& out, bool as_expr) {
    auto parsed = as_expr ? gulm::syntax::parse_expr_all(out) : gulm::syntax::parse_file_all(out);
    if (parsed.ok()) return std::move(parsed).value();
    errors_.push_back({"the expansion does not read back: " + parsed.error().message(), parsed.error().span(), {}});
    return gulm::syntax::token_trees(out, NodeKind::Tokens);
  }

  std::vector<Report>& errors_;
};

}  // namespace

void expand_macros(Node& root, std::vector<Report>& errors) { Expander(errors).visit(root); }

}  // namespace gulm::viewer
