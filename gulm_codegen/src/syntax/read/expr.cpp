// Expressions.
//
// Binary operators are read by precedence climbing; prefix operators and the
// right operands of binary operators recurse (each level under a NestGuard);
// postfix operators (`?`, `.await`, fields, method calls, calls, indexing)
// are read in a loop, so long chains do not deepen the recursion. A group's
// content is read without the restrictions of the context around it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal.h"
#include "grammar.h"
#include "internal.h"
#include "../views/views.h"

namespace gulm::syntax {

using grammar_impl::ExprRes;

namespace {

// Binding power of the binary operators, loosest first.
enum Prec : int {
  kPrecAssign = 1,  // `=` and compound assignment (right to left)
  kPrecRange,       // `..` `..=` (no chaining)
  kPrecOr,          // `||`
  kPrecAnd,         // `&&`
  kPrecCompare,     // `==` `!=` `<` `>` `<=` `>=` (no chaining)
  kPrecBitOr,       // `|`
  kPrecBitXor,      // `^`
  kPrecBitAnd,      // `&`
  kPrecShift,       // `<<` `>>`
  kPrecSum,         // `+` `-`
  kPrecProduct,     // `*` `/` `%`
  kPrecCast,        // `as`
};

// Kept beside the precedence because that does not settle how an operator is handled: `=` and `+=`
// share a level but build different nodes, and `...` shares the range level only to be refused.
enum class OpClass : uint8_t { Binary, Compare, Assign, CompoundAssign, Range, RangeClosed, Dots3, Cast };

struct BinOp {
  int prec;
  // Also the number of leaves the operator adds to its node, since a multi-character operator is
  // not merged into one token: `<<=` gives three.
  int len;  // punctuation tokens (1 for `as`)
  OpClass cls;
};

// The binary operator at the current position, if any. Multi-character
// operators are joint punctuation; the longest one wins.
std::optional<BinOp> peek_binop(const ParseStream& s) {
  const Token* t = s.peek();
  if (!t) return std::nullopt;
  if (t->is_ident("as")) return BinOp{kPrecCast, 1, OpClass::Cast};
  if (!t->is_punct()) return std::nullopt;
  auto op = [&](std::string_view o) { return s.peek_op(o); };
  // Within a case the order of the tests matters. If `<` were tried before `<<=`, `a <<= b` would
  // be read as a comparison and its right operand would start at the second `<`.
  switch (t->ch) {
    case '=':
      if (op("==")) return BinOp{kPrecCompare, 2, OpClass::Compare};
      if (op("=>")) return std::nullopt;
      return BinOp{kPrecAssign, 1, OpClass::Assign};
    case '!':
      if (op("!=")) return BinOp{kPrecCompare, 2, OpClass::Compare};
      return std::nullopt;
    case '<':
      if (op("<<=")) return BinOp{kPrecAssign, 3, OpClass::CompoundAssign};
      if (op("<<")) return BinOp{kPrecShift, 2, OpClass::Binary};
      if (op("<=")) return BinOp{kPrecCompare, 2, OpClass::Compare};
      return BinOp{kPrecCompare, 1, OpClass::Compare};
    case '>':
      if (op(">>=")) return BinOp{kPrecAssign, 3, OpClass::CompoundAssign};
      if (op(">>")) return BinOp{kPrecShift, 2, OpClass::Binary};
      if (op(">=")) return BinOp{kPrecCompare, 2, OpClass::Compare};
      return BinOp{kPrecCompare, 1, OpClass::Compare};
    case '&':
      if (op("&&")) return BinOp{kPrecAnd, 2, OpClass::Binary};
      if (op("&=")) return BinOp{kPrecAssign, 2, OpClass::CompoundAssign};
      return BinOp{kPrecBitAnd, 1, OpClass::Binary};
    case '|':
      if (op("||")) return BinOp{kPrecOr, 2, OpClass::Binary};
      if (op("|=")) return BinOp{kPrecAssign, 2, OpClass::CompoundAssign};
      return BinOp{kPrecBitOr, 1, OpClass::Binary};
    case '^':
      if (op("^=")) return BinOp{kPrecAssign, 2, OpClass::CompoundAssign};
      return BinOp{kPrecBitXor, 1, OpClass::Binary};
    case '+':
      if (op("+=")) return BinOp{kPrecAssign, 2, OpClass::CompoundAssign};
      return BinOp{kPrecSum, 1, OpClass::Binary};
    case '-':
      if (op("-=")) return BinOp{kPrecAssign, 2, OpClass::CompoundAssign};
      if (op("->")) return std::nullopt;
      return BinOp{kPrecSum, 1, OpClass::Binary};
    case '*':
      if (op("*=")) return BinOp{kPrecAssign, 2, OpClass::CompoundAssign};
      return BinOp{kPrecProduct, 1, OpClass::Binary};
    case '/':
      if (op("/=")) return BinOp{kPrecAssign, 2, OpClass::CompoundAssign};
      return BinOp{kPrecProduct, 1, OpClass::Binary};
    case '%':
      if (op("%=")) return BinOp{kPrecAssign, 2, OpClass::CompoundAssign};
      return BinOp{kPrecProduct, 1, OpClass::Binary};
    case '.':
      if (op("..=")) return BinOp{kPrecRange, 3, OpClass::RangeClosed};
      // Reported as an operator so that `parse_assoc_rest` can refuse it; without this test it
      // would be taken as `..` with a stray dot after it.
      if (op("...")) return BinOp{kPrecRange, 3, OpClass::Dots3};
      if (op("..")) return BinOp{kPrecRange, 2, OpClass::Range};
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// The operator of a binary node, as its characters.
std::string op_text(const Node& e) {
  std::string o;
  // Operands and attributes are inner nodes, so the direct leaves spell the operator alone. For `a
  // <= b` this gives `<=`.
  for (const Node& k : e.kids)
    if (k.is_leaf()) o += k.tok.ch;
  return o;
}

bool is_comparison(const Node& e) {
  // A comparison in parentheses is an ExprParen and does not count, which is what lets `(a < b) ==
  // c` through the chaining check.
  if (e.kind != NodeKind::ExprBinary) return false;
  std::string o = op_text(e);
  return o == "==" || o == "!=" || o == "<" || o == ">" || o == "<=" || o == ">=";
}

void prepend_attrs(Node& e, NodeList attrs) {
  if (attrs.empty()) return;
  e.kids.insert(e.kids.begin(), std::move(attrs));
}

Result<NodeList> outer_attrs(ParseStream& s) {
  if (!s.peek_punct('#')) return NodeList{};
  return parse_outer_attrs(s);
}

ParseError let_error(Span at) { return ParseError(at, "expected expression, found `let` statement"); }

// A tuple index after `.`: `0`, or `0.1` as the lexer gives `x.0.1`.
bool is_tuple_index(std::string_view text) {
  // For `0.1` the first run of digits ends at 1, the dot moves `i` to 2, and the second run ends
  // at 3, the length, so it is accepted. `0u8`, `1.` and `1e3` fail.
  size_t i = 0;
  auto digits = [&] {
    size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (!digits()) return false;
  if (i == text.size()) return true;
  if (text[i] != '.') return false;
  ++i;
  return digits() && i == text.size();
}

// `{ ident ,` and `{ ident :` cannot begin a block (the braces at tree `n`).
bool certainly_not_a_block(const ParseStream& s, size_t n = 0) {
  // Tree `n` must exist and be an opening token, which callers check first. When it is an
  // invisible group around braces, its first inner token is no identifier, so the answer is false.
  const Token* open = s.peek(n);
  const Token* base = s.tokens();
  uint32_t end = open->match;
  uint32_t i = static_cast<uint32_t>(open - base) + 1;
  if (i + 1 >= end || !base[i].is_ident()) return false;
  const Token& t = base[i + 1];
  if (t.is_punct(',')) return true;
  // A joint colon with another after it is `::`, so `{ a::b() }` still counts as a possible block.
  return t.is_punct(':') && !(t.joint() && i + 2 < end && base[i + 2].is_punct(':'));
}

// The readers on the recursive paths (assoc → prefix → primary → group or
// nested expression → assoc) keep their frames small: the work of each form
// is done in helpers that are not inlined into them, and nodes are grown in
// place, so that the nesting bound stays far from the stack's end.
#define GULM_NOINLINE __attribute__((noinline))

Result<Node> parse_assoc(ParseStream& s, int min_prec, ExprRes r, NodeList attrs);
Result<Unit> parse_assoc_rest(ParseStream& s, int min_prec, ExprRes r, Node& lhs);
Result<Node> parse_prefix(ParseStream& s, ExprRes r, NodeList attrs);
Result<Unit> parse_postfix(ParseStream& s, ExprRes r, Node& e);
Result<Node> parse_primary(ParseStream& s, ExprRes r);
Result<Node> parse_if(ParseStream& s);

// Makes `e` the first child of a new node of kind `k`, in place.
void wrap(Node& e, NodeKind k) {
  // The old node moves into the new one before `e` is overwritten, so references callers hold to
  // `e` now see the outer node. Three places fit an operand, a one-token operator and a second
  // operand.
  Node n(k);
  n.kids.reserve(3);
  n.kids.push_back(std::move(e));
  e = std::move(n);
}

GULM_NOINLINE Result<Node> parse_assoc_with_attrs(ParseStream& s, int min_prec, ExprRes r) {
  GULM_TRY_ASSIGN(NodeList attrs, parse_outer_attrs(s));
  return parse_assoc(s, min_prec, r, std::move(attrs));
}

// An expression at `min_prec` with its outer attributes.
Result<Node> parse_assoc_attrs(ParseStream& s, int min_prec, ExprRes r) {
  if (s.peek_punct('#')) return parse_assoc_with_attrs(s, min_prec, r);
  return parse_assoc(s, min_prec, r, {});
}

// An expression of its own (the value of `return`, a closure body, an
// operand …) that is not inside a group: one nesting level.
GULM_NOINLINE Result<Unit> push_nested_expr(ParseStream& s, Node& into, ExprRes r, int min_prec = 0) {
  // The guard stays alive while the operand is read, so the level is held for the whole recursion
  // below and given back on return. A failed guard stops before any token is taken.
  NestGuard g(s);
  if (!g.ok()) return g.error();
  Result<Node> e = parse_assoc_attrs(s, min_prec, r);
  if (!e.ok()) return std::move(e).error();
  into.push(std::move(*e));
  return Unit{};
}

Result<Unit> parse_comma_exprs(ParseStream& c, Node& g) {
  GULM_TRY(grammar_impl::parse_separated(c, g, parse_expr));
  return Unit{};
}

Result<Unit> parse_one_expr(ParseStream& c, Node& g) {
  Result<Node> e = parse_expr(c);
  if (!e.ok()) return std::move(e).error();
  g.push(std::move(*e));
  return Unit{};
}

Result<Node> parse_call_args(ParseStream& s) { return read_group(s, Delimiter::Parenthesis, parse_comma_exprs); }

// --- ranges ------------------------------------------------------------------

bool at_range_end(const ParseStream& s, ExprRes r) {
  // `a[1..]` ends here because nothing follows inside the group. This is only a look at the next
  // tokens: an operand that begins well may still fail in `push_nested_expr`.
  if (!grammar_impl::can_begin_expr(s)) return false;
  // `for i in 0.. {}` loops forever; the braces are its body.
  return !(r.no_struct && s.peek_group(Delimiter::Brace));
}

Result<Unit> parse_range_end(ParseStream& s, ExprRes r, Node& range, bool closed, Span op_span) {
  if (at_range_end(s, r)) {
    // The end stands in the middle of an expression, so a block-like end does not finish a
    // statement and `let` is refused.
    r.stmt = false;
    r.allow_let = false;
    // One above the range level: in `0..a + 1` the end is `a + 1`, while a second `..` or an `=`
    // is left unread.
    return push_nested_expr(s, range, r, kPrecRange + 1);
  }
  // A half-open range without an end is complete as it stands; the closed form is an error placed
  // at the operator.
  if (closed) return ParseError(op_span, "inclusive range with no end");
  return Unit{};
}

GULM_NOINLINE Result<Node> parse_prefix_range(ParseStream& s, ExprRes r, NodeList attrs) {
  // `parse_assoc` sends everything that begins with `..` here, so the longer `...` and `..=` are
  // sorted out in this function.
  if (s.peek_op("...")) return s.error("unexpected token: `...`");
  Node n(NodeKind::ExprRange);
  prepend_attrs(n, std::move(attrs));
  bool closed = s.peek_op("..=");
  Span op_span = s.span();
  n.push(s.next());
  n.push(s.next());
  if (closed) n.push(s.next());
  GULM_TRY(parse_range_end(s, r, n, closed, op_span));
  return n;
}

// --- binary operators ----------------------------------------------------------

Result<Node> parse_assoc(ParseStream& s, int min_prec, ExprRes r, NodeList attrs) {
  if (s.peek_op("..")) return parse_prefix_range(s, r, std::move(attrs));
  Result<Node> lhs = parse_prefix(s, r, std::move(attrs));
  // With no operator next, the operand is the result and `parse_assoc_rest` is not entered, which
  // keeps its frame off the stack for plain operands. An error goes back the same way.
  if (!lhs.ok() || !peek_binop(s)) return lhs;
  Result<Unit> rest = parse_assoc_rest(s, min_prec, r, *lhs);
  if (!rest.ok()) return std::move(rest).error();
  return lhs;
}

GULM_NOINLINE Result<Unit> push_cast(ParseStream& s, Node& lhs) {
  wrap(lhs, NodeKind::ExprCast);
  lhs.push(s.next());
  // The type is read without bounds, which leaves a following `+` to the operator loop: `x as A +
  // b` is a sum whose left side is the cast.
  GULM_TRY(push_ok(lhs, parse_type_no_bounds(s)));
  return Unit{};
}

// The binary operators after `lhs`, of precedence `min_prec` and above;
// `lhs` grows into the whole expression.
GULM_NOINLINE Result<Unit> parse_assoc_rest(ParseStream& s, int min_prec, ExprRes r, Node& lhs) {
  // A block-like expression at the start of a statement is the whole
  // statement: `match x {} - 1` is two of them.
  if (r.stmt && grammar_impl::is_block_like(lhs)) return Unit{};
  // Left operands accumulate in `lhs`. For `a + b * c - d` the right side of `+` (level 10) is
  // read at 11 and takes `b * c`; `-` is below 11, so it comes back to this loop, which wraps the
  // whole sum as its left side.
  for (;;) {
    std::optional<BinOp> op = peek_binop(s);
    if (!op || op->prec < min_prec) break;
    if (op->cls == OpClass::Cast) {
      GULM_TRY(push_cast(s, lhs));
      continue;
    }
    if (op->cls == OpClass::Dots3) return s.error("unexpected token: `...`");
    // Looking at `lhs` is enough: the right operand is read one level above comparisons, so in `a
    // < b < c` the second `<` meets `a < b` here.
    if (op->cls == OpClass::Compare && is_comparison(lhs)) return s.error("comparison operators cannot be chained");
    bool is_and = op->prec == kPrecAnd;
    // `let` stands only in `&&` chains.
    if (lhs.kind == NodeKind::ExprLet && !is_and) return let_error(node_span(lhs));

    bool range = op->cls == OpClass::Range || op->cls == OpClass::RangeClosed;
    bool assign = op->cls == OpClass::Assign || op->cls == OpClass::CompoundAssign;
    // Compound assignments become ExprBinary, like `+`; plain `=` and ranges have kinds of their
    // own.
    wrap(lhs, op->cls == OpClass::Assign ? NodeKind::ExprAssign : range ? NodeKind::ExprRange : NodeKind::ExprBinary);
    Span op_span = s.span();
    for (int i = 0; i < op->len; ++i) lhs.push(s.next());
    if (range) {
      GULM_TRY(parse_range_end(s, r, lhs, op->cls == OpClass::RangeClosed, op_span));
      break;  // `a..b..c` does not chain
    }
    // A copy, because `r` still governs later operators: in `a == b && let C = d` the `==` drops
    // the permission for `let` in its own operand, and the `&&` after it needs it again.
    ExprRes rr = r;
    rr.stmt = false;
    // `&&` passes the permission on and other operators drop it, so `a || let B = c` is refused by
    // `parse_let`.
    if (!is_and || assign) rr.allow_let = false;
    // The extra one makes operators group to the left, since the operand stops at an equal level.
    // Assignment reads at its own level and takes `b = c` whole in `a = b = c`.
    GULM_TRY(push_nested_expr(s, lhs, rr, assign ? op->prec : op->prec + 1));
  }
  return Unit{};
}

// --- prefix operators ------------------------------------------------------------

// `-x`, `!x`, `*x`, `&x`, `&mut x`, `&raw const x`; `&&x` is two
// references, each `&` being a token of its own.
GULM_NOINLINE Result<Node> parse_unary(ParseStream& s, ExprRes r, NodeList attrs) {
  const bool ref = s.peek_punct('&');
  Node n(ref ? NodeKind::ExprReference : NodeKind::ExprUnary);
  prepend_attrs(n, std::move(attrs));
  n.push(s.next());
  if (ref) {
    // `raw` is a qualifier only with `const` or `mut` after it; otherwise `&raw` borrows a value
    // of that name.
    if (s.peek_ident("raw") && (s.peek_ident("const", 1) || s.peek_ident("mut", 1))) {
      n.push(s.next());
      n.push(s.next());
    } else if (s.peek_ident("mut")) {
      n.push(s.next());
    }
  }
  // `- - x` recurses through `parse_prefix` without passing `push_nested_expr`, so prefix
  // operators need a level of their own.
  NestGuard g(s);
  if (!g.ok()) return g.error();
  GULM_TRY_ASSIGN(NodeList operand_attrs, outer_attrs(s));
  r.allow_let = false;
  // The operand is a prefix expression, not a binary one: `-a.b + c` negates `a.b` and leaves `+
  // c` to the caller.
  GULM_TRY(push_ok(n, parse_prefix(s, r, std::move(operand_attrs))));
  return n;
}

bool postfix_follows(const ParseStream& s) {
  const Token* t = s.peek();
  if (!t) return false;
  if (t->kind == TokenKind::Open) return t->delim == Delimiter::Parenthesis || t->delim == Delimiter::Bracket;
  return t->is_punct('?') || (t->is_punct('.') && !s.peek_op(".."));
}

Result<Node> parse_prefix(ParseStream& s, ExprRes r, NodeList attrs) {
  const Token* t = s.peek();
  // Unary forms take the attributes with them onto the outer unary node, and postfix operators end
  // up inside the operand.
  if (t && t->kind == TokenKind::Punct && (t->ch == '!' || t->ch == '-' || t->ch == '*' || t->ch == '&'))
    return parse_unary(s, r, std::move(attrs));
  Result<Node> e = parse_primary(s, r);
  if (!e.ok()) return e;
  if (postfix_follows(s)) {
    Result<Unit> post = parse_postfix(s, r, *e);
    if (!post.ok()) return std::move(post).error();
  }
  // The attributes belong to the whole postfix chain.
  if (!attrs.empty()) prepend_attrs(*e, std::move(attrs));
  return e;
}

// --- postfix operators -------------------------------------------------------------

// `.await`, `.0`, `.name`, `.name(…)`, `.name::<…>(…)` after `e`.
GULM_NOINLINE Result<Unit> parse_dot(ParseStream& s, Node& e) {
  Token dot = s.next();
  const Token* t = s.peek();
  if (t && t->is_ident("await")) {
    wrap(e, NodeKind::ExprAwait);
    e.push(std::move(dot));
    e.push(s.next());
    return Unit{};
  }
  if (t && t->is_literal()) {
    // `x.0.1` therefore yields one field node with the single token `0.1`, not two nested ones.
    // Forms such as `0u8` or `1e3` are errors.
    if (!is_tuple_index(t->text)) return s.error("expected identifier or integer");
    wrap(e, NodeKind::ExprField);
    e.push(std::move(dot));
    e.push(s.next());
    return Unit{};
  }
  // A copy of the stream kept at the name, so that the name can be read again as part of a path if
  // `::<` follows it.
  ParseStream at_name = s;
  GULM_TRY_ASSIGN(Token name, grammar_impl::parse_name(s));
  Node n(NodeKind::ExprField);
  n.push(std::move(e));
  n.push(std::move(dot));
  if (s.peek_op("::") && s.peek_punct('<', 2)) {
    // A turbofish: read `name::<…>` as a one-segment path and take its parts.
    GULM_TRY_ASSIGN(Node path, parse_path_expr_style(at_name));
    // The copy did the reading, so `s` has to catch up; otherwise the generic arguments would be
    // parsed a second time.
    s.advance_to(at_name);
    if (path.kids.size() != 1 || path.kids[0].kind != NodeKind::PathSegment)
      return ParseError(node_span(path.kids.size() > 1 ? path.kids[1] : path), "expected `(`");
    for (Node& k : path.kids[0].kids) n.push(std::move(k));
    if (!s.peek_group(Delimiter::Parenthesis)) return s.error_expected_token("(");
  } else {
    n.push(std::move(name));
  }
  if (s.peek_group(Delimiter::Parenthesis)) {
    // The children so far serve both forms; turning a field access into a method call takes the
    // new kind and the arguments at the end.
    n.kind = NodeKind::ExprMethodCall;
    GULM_TRY(push_ok(n, parse_call_args(s)));
  }
  e = std::move(n);
  return Unit{};
}

// A call's arguments or an index after `e`.
GULM_NOINLINE Result<Unit> parse_call_or_index(ParseStream& s, Node& e) {
  const bool call = s.peek_group(Delimiter::Parenthesis);
  Result<Node> g = call ? parse_call_args(s) : read_group(s, Delimiter::Bracket, parse_one_expr);
  if (!g.ok()) return std::move(g).error();
  wrap(e, call ? NodeKind::ExprCall : NodeKind::ExprIndex);
  e.push(std::move(*g));
  return Unit{};
}

// The postfix operators after `e`, in a loop.
GULM_NOINLINE Result<Unit> parse_postfix(ParseStream& s, ExprRes r, Node& e) {
  for (;;) {
    const Token* t = s.peek();
    if (!t) break;
    if (t->is_punct('?')) {
      wrap(e, NodeKind::ExprTry);
      e.push(s.next());
      continue;
    }
    // `?` and `.` are handled before the block-like test: `match x {}.f()` goes on at the start of
    // a statement, whereas the `(` in `match x {} (a)` is left for the next one.
    if (t->is_punct('.') && !s.peek_op("..")) {
      GULM_TRY(parse_dot(s, e));
      continue;
    }
    // After a block-like statement, `(` and `[` begin the next statement.
    if (r.stmt && grammar_impl::is_block_like(e)) break;
    if (t->is_open(Delimiter::Parenthesis) || t->is_open(Delimiter::Bracket)) {
      GULM_TRY(parse_call_or_index(s, e));
      continue;
    }
    break;
  }
  return Unit{};
}

// --- primary expressions ----------------------------------------------------------

// A one-token expression: a literal, `true`, `false`, `_`.
GULM_NOINLINE Result<Node> parse_leaf_expr(ParseStream& s, NodeKind kind) {
  Node n(kind);
  n.push(s.next());
  return n;
}

GULM_NOINLINE Result<Node> parse_block_expr(ParseStream& s, Node* label) {
  Result<Node> b = parse_block(s);
  if (!b.ok()) return b;
  wrap(*b, NodeKind::ExprBlock);
  if (label) b->kids.insert(b->kids.begin(), std::move(*label));
  return b;
}

// `unsafe { … }`, `const { … }`, `try { … }`, `async [move] { … }`.
GULM_NOINLINE Result<Node> parse_keyword_block(ParseStream& s, NodeKind kind) {
  Node e(kind);
  e.push(s.next());
  if (kind == NodeKind::ExprAsync && s.peek_ident("move")) e.push(s.next());
  GULM_TRY(push_ok(e, parse_block(s)));
  return e;
}

GULM_NOINLINE Result<Node> parse_paren(ParseStream& s) {
  bool tuple = false;
  Result<Node> g = read_group(s, Delimiter::Parenthesis, [&](ParseStream& c, Node& g) -> Result<Unit> {
    GULM_TRY_ASSIGN(const grammar_impl::Separated n, grammar_impl::parse_separated(c, g, parse_expr));
    // `()` has no items and `(a,)` has one item with one comma, so both are tuples; `(a)` has one
    // item and no comma and is a plain parenthesis.
    tuple = n.items != 1 || n.commas != 0;
    return Unit{};
  });
  if (g.ok()) wrap(*g, tuple ? NodeKind::ExprTuple : NodeKind::ExprParen);
  return g;
}

GULM_NOINLINE Result<Node> parse_array(ParseStream& s) {
  bool repeat = false;
  Result<Node> g = read_group(s, Delimiter::Bracket, [&](ParseStream& c, Node& g) -> Result<Unit> {
    if (c.is_empty()) return Unit{};
    GULM_TRY(parse_one_expr(c, g));
    // What follows the first element decides the form: `;` makes a repeat with one length
    // expression read after it, a comma an ordinary list, whose remainder may be empty as in
    // `[a,]`.
    if (c.peek_punct(';')) {
      repeat = true;
      g.push(c.next());
      return parse_one_expr(c, g);
    }
    if (c.is_empty()) return Unit{};
    if (!c.peek_punct(',')) return c.error_expected_token(",");
    g.push(c.next());
    return parse_comma_exprs(c, g);
  });
  if (g.ok()) wrap(*g, repeat ? NodeKind::ExprRepeat : NodeKind::ExprArray);
  return g;
}

// An invisible group standing for a whole expression (a `$e:expr`).
GULM_NOINLINE Result<Node> parse_none_group(ParseStream& s) {
  // Keeping the group as a node preserves the fragment's grouping: with `1 + 2` inside, a
  // following `* 2` applies to the sum.
  Result<Node> g = read_group(s, Delimiter::None, parse_one_expr);
  if (g.ok()) wrap(*g, NodeKind::ExprGroup);
  return g;
}

GULM_NOINLINE Result<Node> parse_field_value(ParseStream& c) {
  Node f(NodeKind::FieldValue);
  GULM_TRY_ASSIGN(NodeList attrs, outer_attrs(c));
  prepend_attrs(f, std::move(attrs));
  // A literal names a positional field, `A { 0: x }`, and has no shorthand, so the colon is
  // required.
  if (c.peek_literal()) {
    f.push(c.next());
    if (!c.peek_punct(':')) return c.error_expected_token(":");
    f.push(c.next());
  } else {
    GULM_TRY(push_ok(f, grammar_impl::parse_name(c)));
    if (!c.peek_punct(':') || c.peek_op("::")) return f;  // shorthand
    f.push(c.next());
  }
  GULM_TRY(parse_one_expr(c, f));
  return f;
}

Result<Unit> parse_struct_fields(ParseStream& c, Node& g) {
  while (!c.is_empty()) {
    if (c.peek_op("..") && !c.peek_op("..=")) {
      g.push(c.next());
      g.push(c.next());
      // The base must come last: nothing is looked for after it, and an empty remainder, a bare
      // `..`, is accepted.
      if (!c.is_empty()) return parse_one_expr(c, g);
      return Unit{};
    }
    Result<Node> f = parse_field_value(c);
    if (!f.ok()) return std::move(f).error();
    g.push(std::move(*f));
    if (c.is_empty()) break;
    if (!c.peek_punct(',')) return c.error_expected_token(",");
    g.push(c.next());
  }
  return Unit{};
}

GULM_NOINLINE Result<Node> parse_macro_expr(ParseStream& s, Node path) {
  // The path must be a lone Path child; anything else beside it marks a qualified form, which
  // cannot name a macro.
  if (path.kids.size() != 1 || path.kids[0].kind != NodeKind::Path)
    return ParseError(node_span(path), "macros cannot use qualified paths");
  Node mac(NodeKind::Macro);
  mac.push(std::move(path.kids[0]));
  mac.push(s.next());
  // The arguments are kept as raw tokens, since their grammar belongs to the macro.
  mac.push(s.next_tree());
  Node e(NodeKind::ExprMacro);
  e.push(std::move(mac));
  return e;
}

// After a path expression (in `path`): a macro call, a struct literal
// `Path { field: value, shorthand, ..base }`, or the path alone.
Result<Unit> finish_path(ParseStream& s, ExprRes r, Node& path) {
  if (s.peek_punct('!') && !s.peek_op("!=")) {
    const Token* g = s.peek(1);
    if (g && g->is_open() && g->delim != Delimiter::None) {
      Result<Node> m = parse_macro_expr(s, std::move(path));
      if (!m.ok()) return std::move(m).error();
      path = std::move(*m);
      return Unit{};
    }
  }
  if (s.peek_group(Delimiter::Brace)) {
    if (r.no_struct) {
      // With struct literals barred, a brace normally opens the body of the surrounding form and
      // is left alone. `if A { x: 1 }` cannot be that, so it gets a precise error here.
      if (certainly_not_a_block(s)) return ParseError(node_span(path), "struct literals are not allowed here");
      return Unit{};
    }
    Result<Node> g = read_group(s, Delimiter::Brace, parse_struct_fields);
    if (!g.ok()) return std::move(g).error();
    // The path node itself becomes the struct literal: its kind changes and the field group is
    // appended.
    path.kind = NodeKind::ExprStruct;
    path.push(std::move(*g));
  }
  return Unit{};
}

GULM_NOINLINE Result<Node> parse_path_primary(ParseStream& s, ExprRes r) {
  Result<Node> path = parse_expr_path(s);
  if (!path.ok()) return path;
  Result<Unit> rest = finish_path(s, r, *path);
  if (!rest.ok()) return std::move(rest).error();
  return path;
}

GULM_NOINLINE Result<Node> parse_closure_param(ParseStream& s) {
  Node p(NodeKind::ClosureParam);
  GULM_TRY_ASSIGN(NodeList attrs, outer_attrs(s));
  prepend_attrs(p, std::move(attrs));
  GULM_TRY(push_ok(p, parse_pat_single(s)));
  if (s.peek_punct(':') && !s.peek_op("::")) {
    p.push(s.next());
    GULM_TRY(push_ok(p, parse_type(s)));
  }
  return p;
}

GULM_NOINLINE Result<Node> parse_closure(ParseStream& s, ExprRes r) {
  Node c(NodeKind::ExprClosure);
  if (s.peek_ident("for")) GULM_TRY(push_ok(c, grammar_impl::parse_for_lifetimes(s)));
  // The order is fixed and each word is taken at most once. `move async |x| x` takes `move`, then
  // fails because `async` is not a `|`.
  for (std::string_view word : {"const", "static", "async", "move"})
    if (s.peek_ident(word)) c.push(s.next());
  // An empty parameter list arrives as two joint bars, so it is told apart before the single-bar
  // case.
  if (s.peek_op("||")) {
    c.push(s.next());
    c.push(s.next());
  } else if (s.peek_punct('|')) {
    c.push(s.next());
    while (!s.peek_punct('|')) {
      if (s.is_empty()) return s.error_expected_token("|");
      GULM_TRY(push_ok(c, parse_closure_param(s)));
      if (s.peek_punct('|')) break;
      if (!s.peek_punct(',')) return s.error_expected_token(",");
      c.push(s.next());
    }
    c.push(s.next());
  } else {
    return s.error_expected_token("|");
  }
  if (s.peek_op("->")) {
    // With a return type the body is a block.
    c.push(s.next());
    c.push(s.next());
    GULM_TRY(push_ok(c, parse_type_no_bounds(s)));
    GULM_TRY(push_ok(c, parse_block_expr(s, nullptr)));
    return c;
  }
  r.stmt = false;
  r.allow_let = false;
  // With no minimum precedence the body extends as far as an expression can: `|x| x + 1` has the
  // whole sum as its body.
  GULM_TRY(push_nested_expr(s, c, r));
  return c;
}

// The condition of `if` / `while`, or the head expression of `match` / `for`.
Result<Unit> push_condition(ParseStream& s, Node& into, bool allow_let) {
  // Starts from fresh restrictions, not the caller's. Struct literals are barred because the `{`
  // after the head has to open the body, as in `while a { b }`.
  ExprRes r;
  r.no_struct = true;
  r.allow_let = allow_let;
  return push_nested_expr(s, into, r);
}

GULM_NOINLINE Result<Node> parse_if(ParseStream& s) {
  Node n(NodeKind::ExprIf);
  n.push(s.next());
  GULM_TRY(push_condition(s, n, true));
  GULM_TRY(push_ok(n, parse_block(s)));
  if (s.peek_ident("else")) {
    n.push(s.next());
    if (s.peek_ident("if")) {
      // An `else if` chain recurses once per link and does not pass through `push_nested_expr`, so
      // it is counted here.
      NestGuard g(s);
      if (!g.ok()) return g.error();
      GULM_TRY(push_ok(n, parse_if(s)));
    } else {
      // The final `else` block is wrapped as an expression, like a chained `if`, while the first
      // branch is a plain block child.
      GULM_TRY(push_ok(n, parse_block_expr(s, nullptr)));
    }
  }
  return n;
}

// `while`, `loop` and `for` with an optional label.
GULM_NOINLINE Result<Node> parse_loop_expr(ParseStream& s, Node* label) {
  const bool is_while = s.peek_ident("while");
  const bool is_for = s.peek_ident("for");
  Node n(is_while ? NodeKind::ExprWhile : is_for ? NodeKind::ExprForLoop : NodeKind::ExprLoop);
  if (label) n.push(std::move(*label));
  n.push(s.next());
  if (is_while) GULM_TRY(push_condition(s, n, true));
  if (is_for) {
    GULM_TRY(push_ok(n, parse_pat(s)));
    GULM_TRY(s.expect_keyword("in", n));
    GULM_TRY(push_condition(s, n, false));
  }
  GULM_TRY(push_ok(n, parse_block(s)));
  return n;
}

GULM_NOINLINE Result<Node> parse_arm(ParseStream& c) {
  Node a(NodeKind::Arm);
  GULM_TRY_ASSIGN(NodeList attrs, outer_attrs(c));
  prepend_attrs(a, std::move(attrs));
  GULM_TRY(push_ok(a, parse_pat(c)));
  if (c.peek_ident("if")) {
    a.push(c.next());
    // Struct literals stay allowed, as `=>` and not a brace ends the guard; `let` is allowed for
    // guards such as `if let A = b`.
    ExprRes guard;
    guard.allow_let = true;
    GULM_TRY(push_nested_expr(c, a, guard));
  }
  GULM_TRY(c.expect_op("=>", a));
  // The body ends like a statement: after a block-like one the `,` may go.
  ExprRes body_res;
  // Without this, a `(` or `-` that begins the next arm's pattern would be read as a call or a
  // subtraction on a block body, as in `A => {} -1 => b`.
  body_res.stmt = true;
  GULM_TRY_ASSIGN(Node body, parse_assoc_attrs(c, 0, body_res));
  bool block_like = grammar_impl::is_block_like(body);
  a.push(std::move(body));
  if (c.peek_punct(',')) {
    a.push(c.next());
  } else if (!c.is_empty() && !block_like) {
    return c.error_expected_token(",");
  }
  return a;
}

Result<Unit> parse_arms(ParseStream& c, Node& g) {
  GULM_TRY(push_ok(g, parse_inner_attrs(c)));
  while (!c.is_empty()) GULM_TRY(push_ok(g, parse_arm(c)));
  return Unit{};
}

GULM_NOINLINE Result<Node> parse_match(ParseStream& s) {
  Node n(NodeKind::ExprMatch);
  n.push(s.next());
  GULM_TRY(push_condition(s, n, false));
  GULM_TRY(push_ok(n, read_group(s, Delimiter::Brace, parse_arms)));
  return n;
}

GULM_NOINLINE Result<Node> parse_labeled(ParseStream& s) {
  const size_t n = s.lifetime_trees(0);
  // The label spans one or two trees, so the colon is looked for behind it; a second colon would
  // make it `::`.
  if (!s.peek_punct(':', n) || s.peek_punct(':', n + 1)) return s.error("expected expression");
  Node label(NodeKind::Label);
  GULM_TRY(push_ok(label, parse_lifetime(s)));
  label.push(s.next());
  if (s.peek_ident("loop") || s.peek_ident("while") || s.peek_ident("for")) return parse_loop_expr(s, &label);
  if (s.peek_group(Delimiter::Brace)) return parse_block_expr(s, &label);
  return s.error("expected `while`, `for`, `loop` or `{` after a label");
}

// `return`, `yield`, `break ['a]` with an optional value, `become` with
// one, `continue ['a]` without.
GULM_NOINLINE Result<Node> parse_jump(ParseStream& s, NodeKind kind, ExprRes r) {
  Node n(kind);
  n.push(s.next());
  if (kind == NodeKind::ExprBreak || kind == NodeKind::ExprContinue) {
    // `break 'a: loop {}` breaks with a labelled loop as the value.
    const size_t label = s.lifetime_trees(0);
    if (label && !s.peek_punct(':', label)) GULM_TRY(push_ok(n, parse_lifetime(s)));
    if (kind == NodeKind::ExprContinue) return n;
  }
  bool value = grammar_impl::can_begin_expr(s);
  // In `while break {}` the braces are the loop's body, not a value of `break`.
  if (kind == NodeKind::ExprBreak && r.no_struct && s.peek_group(Delimiter::Brace)) value = false;
  // `become` goes on even without a possible operand, so that the missing one is reported by the
  // expression reader.
  if (value || kind == NodeKind::ExprBecome) GULM_TRY(push_nested_expr(s, n, ExprRes{}));
  return n;
}

GULM_NOINLINE Result<Node> parse_let(ParseStream& s, ExprRes r) {
  // The permission comes down from a condition or a guard and is dropped by operators other than
  // `&&`, by groups and by nested bodies, so a `let` elsewhere ends here.
  if (!r.allow_let) return let_error(s.span());
  Node n(NodeKind::ExprLet);
  n.push(s.next());
  GULM_TRY(push_ok(n, parse_pat(s)));
  if (!s.peek_punct('=') || s.peek_op("==")) return s.error_expected_token("=");
  n.push(s.next());
  // The scrutinee binds tighter than `&&`: `let A = b && c` is a chain.
  r.stmt = false;
  r.allow_let = false;
  // At this level `b == c` belongs to the scrutinee. An `||` after it is left to
  // `parse_assoc_rest`, which refuses it beside a `let`.
  GULM_TRY(push_nested_expr(s, n, r, kPrecAnd + 1));
  return n;
}

Result<Node> parse_ident_primary(ParseStream& s, ExprRes r) {
  const Token* t = s.peek();
  // Names, the common case, start no keyword form.
  if (!t->text.is_keyword()) {
    if (grammar_impl::peek_path_start(s)) return parse_path_primary(s, r);
    return s.error("expected expression");
  }
  const std::string_view w = t->text;
  if (w == "true" || w == "false") return parse_leaf_expr(s, NodeKind::ExprLit);
  if (w == "_") return parse_leaf_expr(s, NodeKind::ExprInfer);
  if (w == "if") return parse_if(s);
  if (w == "match") return parse_match(s);
  if (w == "while" || w == "loop") return parse_loop_expr(s, nullptr);
  // `for<` begins the lifetime binder of a closure, any other `for` a loop.
  if (w == "for") return s.peek_punct('<', 1) ? parse_closure(s, r) : parse_loop_expr(s, nullptr);
  if (w == "unsafe") return parse_keyword_block(s, NodeKind::ExprUnsafe);
  if (w == "const")
    return s.peek_group(Delimiter::Brace, 1) ? parse_keyword_block(s, NodeKind::ExprConst) : parse_closure(s, r);
  if (w == "async" || w == "try") {
    switch (grammar_impl::keyword_form(s)) {
      case grammar_impl::KeywordForm::AsyncBlock:
        return parse_keyword_block(s, NodeKind::ExprAsync);
      case grammar_impl::KeywordForm::AsyncClosure:
        return parse_closure(s, r);
      case grammar_impl::KeywordForm::TryBlock:
        return parse_keyword_block(s, NodeKind::ExprTryBlock);
      case grammar_impl::KeywordForm::None:
        // Here the word is an ordinary name, as in `async::f()`.
        return parse_path_primary(s, r);
    }
  }
  if (w == "static" || w == "move") return parse_closure(s, r);
  if (w == "return") return parse_jump(s, NodeKind::ExprReturn, r);
  if (w == "yield") return parse_jump(s, NodeKind::ExprYield, r);
  if (w == "become") return parse_jump(s, NodeKind::ExprBecome, r);
  if (w == "break") return parse_jump(s, NodeKind::ExprBreak, r);
  if (w == "continue") return parse_jump(s, NodeKind::ExprContinue, r);
  if (w == "let") return parse_let(s, r);
  // Keywords with no form above, such as `self` or `crate`, count if a path can begin with them.
  if (grammar_impl::peek_path_start(s)) return parse_path_primary(s, r);
  return s.error("expected expression");
}

Result<Node> parse_primary(ParseStream& s, ExprRes r) {
  const Token* t = s.peek();
  if (!t) return s.error("expected expression");
  switch (t->kind) {
    case TokenKind::Literal:
      return parse_leaf_expr(s, NodeKind::ExprLit);
    case TokenKind::Open:
      switch (t->delim) {
        case Delimiter::Parenthesis:
          return parse_paren(s);
        case Delimiter::Bracket:
          return parse_array(s);
        case Delimiter::Brace:
          return parse_block_expr(s, nullptr);
        case Delimiter::None:
          // A `$l:lifetime` fragment labelling a loop or block.
          if (s.lifetime_trees(0) && s.peek_punct(':', 1)) return parse_labeled(s);
          return parse_none_group(s);
      }
      break;
    case TokenKind::Punct:
      // Covers `||` too, since its first token is a single bar.
      if (t->ch == '|') return parse_closure(s, r);
      if (t->ch == '<' || s.peek_op("::")) return parse_path_primary(s, r);
      if (s.peek_lifetime()) return parse_labeled(s);
      break;
    case TokenKind::Ident:
      return parse_ident_primary(s, r);
    case TokenKind::Close:
      break;
  }
  return s.error("expected expression");
}

}  // namespace

// --- shared with the statement reader -------------------------------------------

namespace grammar_impl {

Result<Node> parse_expr_with(ParseStream& s, ExprRes r, NodeList attrs) {
  return parse_assoc(s, 0, r, std::move(attrs));
}

Result<Node> parse_expr_after_path(ParseStream& s, ExprRes r, NodeList attrs, Node path) {
  // At the start of a statement a path followed by `{` is always a struct.
  GULM_TRY(finish_path(s, ExprRes{}, path));
  // At a statement's start a macro call is complete with braces unless `?` or `.` follows, or in
  // any form before `;`. So `m! {} - 1` stops at the `-`, while `m!(a) - 1` is read on as one
  // expression.
  if (r.stmt && path.kind == NodeKind::ExprMacro) {
    bool braces = Macro(ExprMacro(path).mac()).body().tok.delim == Delimiter::Brace;
    bool continues = s.peek_punct('?') || (s.peek_punct('.') && !s.peek_op(".."));
    if ((braces && !continues) || s.peek_punct(';')) {
      prepend_attrs(path, std::move(attrs));
      return path;
    }
    // A macro call that an operator continues is an ordinary expression.
    r = ExprRes{};
  }
  if (postfix_follows(s)) GULM_TRY(parse_postfix(s, r, path));
  // Attributes are added after the postfix chain and before binary operators, so in a longer
  // expression they sit on the left operand, as `parse_prefix` places them.
  prepend_attrs(path, std::move(attrs));
  if (peek_binop(s)) GULM_TRY(parse_assoc_rest(s, 0, r, path));
  return path;
}

bool is_block_like(const Node& e) {
  switch (e.kind) {
    case NodeKind::ExprIf:
    case NodeKind::ExprMatch:
    case NodeKind::ExprBlock:
    case NodeKind::ExprUnsafe:
    case NodeKind::ExprWhile:
    case NodeKind::ExprLoop:
    case NodeKind::ExprForLoop:
    case NodeKind::ExprTryBlock:
    case NodeKind::ExprConst:
      return true;
    case NodeKind::ExprGroup:
      return is_block_like(ExprGroup(e).expr());
    default:
      return false;
  }
}

namespace {
bool expr_keyword(std::string_view w) {
  static constexpr std::string_view kWords[] = {
      "async",  "become", "break", "const", "continue", "false", "for",   "if",   "let",  "loop",  "match", "move",
      "return", "static", "true",  "try",   "unsafe",   "while", "yield", "self", "Self", "super", "crate"};
  for (std::string_view k : kWords)
    if (k == w) return true;
  return false;
}
}  // namespace

// Looks at the beginning only, so a yes does not promise that an expression will parse. It also
// holds for `{`, which is why callers that bar struct literals test for braces themselves.
bool can_begin_expr(const ParseStream& s) {
  const Token* t = s.peek();
  if (!t) return false;
  switch (t->kind) {
    case TokenKind::Ident:
      return expr_keyword(t->text) || grammar_impl::is_path_ident(*t);
    case TokenKind::Literal:
    case TokenKind::Open:
      return true;
    case TokenKind::Close:
      return false;
    case TokenKind::Punct:
      switch (t->ch) {
        case '!':
        case '-':
        case '*':
        case '&':
        case '|':
        case '<':
        case '#':
        case '\'':
          return true;
        case '.':
          return s.peek_op("..");
        case ':':
          return s.peek_op("::");
        default:
          return false;
      }
  }
  return false;
}

bool peek_path_start(const ParseStream& s) {
  const Token* t = s.peek();
  if (!t) return false;
  // `async` and `try` that open a block or a closure are not paths. With no such form after them,
  // the check below decides as for other identifiers.
  if (t->kind == TokenKind::Ident && t->text.is_keyword() && keyword_form(s) != KeywordForm::None) return false;
  return grammar_impl::is_path_ident(*t) || s.peek_op("::");
}

namespace {
// A block at tree `n`: braces, or a `$b:block` fragment around them.
bool block_at(const ParseStream& s, size_t n) {
  const Token* t = s.peek(n);
  if (!t || t->kind != TokenKind::Open) return false;
  if (t->delim == Delimiter::Brace) return true;
  const Token* first = t + 1;
  // The braces must fill the fragment: the token after their closing one has to be the group's own
  // close. With more tokens inside, it is not a block.
  return t->delim == Delimiter::None && first->is_open(Delimiter::Brace) &&
         s.tokens() + first->match + 1 == s.tokens() + t->match;
}
}  // namespace

KeywordForm keyword_form(const ParseStream& s) {
  const Token* t = s.peek();
  if (!t || t->kind != TokenKind::Ident) return KeywordForm::None;
  // Braces that cannot hold a block make a struct literal of a type that
  // 2015 code named `async` or `try`.
  if (t->text == "try") {
    return block_at(s, 1) && !certainly_not_a_block(s, 1) ? KeywordForm::TryBlock : KeywordForm::None;
  }
  if (t->text != "async") return KeywordForm::None;
  // An optional `move` shifts the tree to inspect from 1 to 2, so `async {}` and `async move {}`
  // share the tests below.
  const size_t i = s.peek_ident("move", 1) ? 2 : 1;
  if (block_at(s, i) && !certainly_not_a_block(s, i)) return KeywordForm::AsyncBlock;
  if (s.peek_punct('|', i)) return KeywordForm::AsyncClosure;
  return KeywordForm::None;
}

}  // namespace grammar_impl

// --- public readers and accessors --------------------------------------------------

Result<Node> parse_expr(ParseStream& s) { return parse_assoc_attrs(s, 0, ExprRes{}); }

Result<Node> parse_expr_no_struct(ParseStream& s) {
  ExprRes r;
  r.no_struct = true;
  return parse_assoc_attrs(s, 0, r);
}

Result<Node> parse_expr_all(const TokenBuffer& t) { return parse_all(t, parse_expr); }

void call_insert_first_arg(Node& expr_call, Node first, Span comma_span) {
  // Refers into `expr_call`, which must be a call expression; the arguments change in place.
  Node& args = ExprCall(expr_call).args();
  if (args.kids.empty()) {
    args.kids.push_back(std::move(first));
    return;
  }
  // Inserting at the front twice reverses the order, so the comma goes first: `f(a)` becomes `f(,
  // a)` and then `f(x, a)`.
  args.kids.insert(args.kids.begin(), Node::leaf(Token::punct(',', Spacing::Alone, comma_span)));
  args.kids.insert(args.kids.begin(), std::move(first));
}

}  // namespace gulm::syntax
