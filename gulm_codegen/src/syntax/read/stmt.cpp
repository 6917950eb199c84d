// Blocks and statements.
#include <string_view>
#include <utility>
#include <vector>

#include "internal.h"
#include "grammar.h"
#include "internal.h"
#include "../views/views.h"

namespace gulm::syntax {

using grammar_impl::ExprRes;
using grammar_impl::word_at;

namespace {

// Makes the expression `e` the content of a StmtExpr, in place.
void wrap_stmt(Node& e) {
  Node st(NodeKind::StmtExpr);
  st.kids.reserve(2);
  st.kids.push_back(std::move(e));
  e = std::move(st);
}

// A closure's start at tree `i` (after `static` or `const`).
bool closure_at(const ParseStream& s, size_t i) {
  std::string_view w = word_at(s, i);
  return s.peek_punct('|', i) || w == "move" || w == "async" || w == "static";
}

// Whether an item starts at tree `i` (after any outer attributes). Words
// that also begin expressions (`unsafe {`, `const {`, `async move {`,
// `static ||`) or that are plain names elsewhere (`union`, `auto`,
// `default`, `macro_rules`) start an item only when what follows them can
// begin nothing else.
bool item_starts(const ParseStream& s, size_t i) {
  const Token* t = s.peek(i);
  if (t && t->is_open(Delimiter::None)) {
    // A `$vis:vis` fragment: empty, or `pub …`, or `crate` alone.
    const Token* first = t + 1;
    const Token* last = s.tokens() + t->match;
    return first == last || first->is_ident("pub") ||
           (first->is_ident("crate") && (first + 1 == last || !first[1].is_punct(':')));
  }
  if (!t || t->kind != TokenKind::Ident) return false;
  std::string_view w = t->text;
  // Of the words that are no keywords only these few start items.
  if (!t->text.is_keyword() && w[0] != 'u' && w[0] != 'a' && w[0] != 'm' && w[0] != 's' && w[0] != 'd') return false;
  std::string_view w1 = word_at(s, i + 1);
  if (w == "fn" || w == "pub" || w == "struct" || w == "enum" || w == "trait" || w == "impl" || w == "mod" ||
      w == "use" || w == "type" || w == "extern")
    return true;
  if (w == "static") return !closure_at(s, i + 1);
  if (w == "const") return !s.peek_group(Delimiter::Brace, i + 1) && !closure_at(s, i + 1);
  if (w == "unsafe") return !s.peek_group(Delimiter::Brace, i + 1);
  if (w == "async") return w1 == "fn" || w1 == "unsafe" || w1 == "extern";
  if (w == "union") {
    const Token* t = s.peek(i + 1);
    return t && grammar_impl::is_name(*t);
  }
  if (w == "auto") return w1 == "trait";
  if (w == "macro_rules") return s.peek_punct('!', i + 1) && grammar_impl::is_ident_at(s, i + 2);
  if (w == "macro") return grammar_impl::is_ident_at(s, i + 1);
  if (w == "safe") return w1 == "fn" || w1 == "static";
  if (w == "default")
    return w1 == "fn" || w1 == "impl" || w1 == "unsafe" || w1 == "const" || w1 == "type" || w1 == "async";
  return false;
}

#define GULM_NOINLINE __attribute__((noinline))

Result<NodeList> parse_stmts_in(ParseStream& s, bool fragment);
Result<Unit> parse_stmts_into(ParseStream& s, Node& g, bool fragment);

// `let` Pat [`:` Type] [`=` Expr [`else` Block]] `;`. In a statement
// fragment (`$s:stmt`) the `;` may be missing at the end.
GULM_NOINLINE Result<Node> parse_local(ParseStream& s, bool fragment) {
  Node n(NodeKind::StmtLocal);
  GULM_TRY(push_ok(n, parse_outer_attrs(s)));
  push_next(n, s);  // let
  GULM_TRY(push_ok(n, parse_pat(s)));
  if (grammar_impl::peek_punct_alone(s, ':')) {
    push_next(n, s);
    GULM_TRY(push_ok(n, parse_type(s)));
  }
  if (s.peek_punct('=')) {
    push_next(n, s);
    GULM_TRY(push_ok(n, parse_expr(s)));
    if (s.peek_ident("else")) {
      push_next(n, s);
      GULM_TRY(push_ok(n, parse_block(s)));
    }
  }
  if (s.peek_punct(';')) {
    push_next(n, s);
  } else if (!(fragment && s.is_empty())) {
    return s.error_expected_token(";");
  }
  return n;
}

GULM_NOINLINE Result<Node> parse_item_stmt(ParseStream& s) {
  Node st(NodeKind::StmtItem);
  GULM_TRY(push_ok(st, parse_item(s)));
  return st;
}

GULM_NOINLINE Result<Node> parse_empty_stmt(ParseStream& s) {
  Node n(NodeKind::StmtEmpty);
  push_next(n, s);
  return n;
}

// An expression statement: the `;` is needed unless the statement is the
// last one, block-like, or a macro call with braces.
GULM_NOINLINE Result<Unit> finish_expr_stmt(ParseStream& s, Node& e) {
  bool complete = grammar_impl::is_block_like(e) ||
                  (e.kind == NodeKind::ExprMacro && Macro(ExprMacro(e).mac()).body().tok.delim == Delimiter::Brace);
  wrap_stmt(e);
  if (s.peek_punct(';')) {
    push_next(e, s);
  } else if (!s.is_empty() && !complete) {
    return s.error_expected_token(";");
  }
  return Unit{};
}

GULM_NOINLINE Result<Node> parse_path_stmt(ParseStream& s, NodeList attrs) {
  ExprRes r;
  r.stmt = true;
  GULM_TRY_ASSIGN(Node path, parse_expr_path(s));
  return grammar_impl::parse_expr_after_path(s, r, std::move(attrs), std::move(path));
}

GULM_NOINLINE Result<NodeList> parse_stmt_attrs(ParseStream& s) { return parse_outer_attrs(s); }

Result<Node> parse_expr_stmt(ParseStream& s) {
  NodeList attrs;
  if (s.peek_punct('#')) {
    GULM_TRY_ASSIGN(attrs, parse_stmt_attrs(s));
  }
  ExprRes r;
  r.stmt = true;
  Result<Node> e = grammar_impl::peek_path_start(s) ? parse_path_stmt(s, std::move(attrs))
                                                    : grammar_impl::parse_expr_with(s, r, std::move(attrs));
  if (!e.ok()) return e;
  Result<Unit> end = finish_expr_stmt(s, *e);
  if (!end.ok()) return std::move(end).error();
  return e;
}

// An invisible group at the start of a statement: an expression (`$e:expr`,
// `$b:block`) that operators may continue, or else statements (`$s:stmt`,
// `$i:item`).
GULM_NOINLINE Result<Node> parse_group_stmt(ParseStream& s) {
  bool is_expr = false;
  {
    grammar_impl::Speculation trial(s);
    Result<Node> g = read_group(trial.stream(), Delimiter::None, [](ParseStream& c, Node& g) -> Result<Unit> {
      GULM_TRY(push_ok(g, parse_expr(c)));
      if (!c.is_empty()) return c.error("unexpected token");
      return Unit{};
    });
    is_expr = g.ok() && trial.clean();
  }
  if (is_expr) return parse_expr_stmt(s);
  Node st(NodeKind::StmtGroup);
  GULM_TRY(push_ok(st, read_group(s, Delimiter::None, [](ParseStream& c, Node& g) -> Result<Unit> {
                     return parse_stmts_into(c, g, true);
                   })));
  return st;
}

Result<Node> parse_stmt_in(ParseStream& s, bool fragment) {
  if (s.peek_punct(';')) return parse_empty_stmt(s);
  size_t i = 0;
  while (s.peek_punct('#', i) && s.peek_group(Delimiter::Bracket, i + 1)) i += 2;
  if (s.peek_ident("let", i)) return parse_local(s, fragment);
  if (item_starts(s, i)) return parse_item_stmt(s);
  // A `$l:lifetime` fragment there is the label of a loop or block.
  if (s.peek_group(Delimiter::None) && !(s.lifetime_trees(0) && s.peek_punct(':', 1))) return parse_group_stmt(s);
  return parse_expr_stmt(s);
}

Result<Unit> parse_stmts_into(ParseStream& s, Node& g, bool fragment) {
  while (!s.is_empty()) {
    Result<Node> st = parse_stmt_in(s, fragment);
    if (!st.ok()) return std::move(st).error();
    g.push(std::move(*st));
  }
  return Unit{};
}

Result<NodeList> parse_stmts_in(ParseStream& s, bool fragment) {
  Node holder;
  GULM_TRY(parse_stmts_into(s, holder, fragment));
  return std::move(holder.kids);
}

Result<Unit> parse_block_content(ParseStream& c, Node& g) {
  if (c.peek_punct('#')) GULM_TRY(push_ok(g, parse_inner_attrs(c)));
  return parse_stmts_into(c, g, false);
}

Result<Unit> parse_block_fragment(ParseStream& c, Node& g) {
  GULM_TRY(push_ok(g, parse_block(c)));
  return Unit{};
}

}  // namespace

Result<Node> parse_block(ParseStream& s) {
  // A `$b:block` fragment: an invisible group around the block.
  const bool fragment = s.peek_group(Delimiter::None);
  Result<Node> g = fragment ? read_group(s, Delimiter::None, parse_block_fragment)
                            : read_group(s, Delimiter::Brace, parse_block_content);
  if (g.ok()) {
    Node b(NodeKind::Block);
    b.kids.push_back(std::move(*g));
    *g = std::move(b);
  }
  return g;
}

Result<NodeList> parse_stmts(ParseStream& s) { return parse_stmts_in(s, false); }

Result<Node> parse_stmt(ParseStream& s) { return parse_stmt_in(s, false); }

Result<Node> parse_block_all(const TokenBuffer& t) { return parse_all(t, parse_block); }

}  // namespace gulm::syntax
