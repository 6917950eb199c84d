// Paths in their three styles, qualified paths and generic arguments.

#include "grammar.h"
#include "internal.h"

namespace gulm::syntax {

namespace grammar_impl {
namespace {

// Reads paths such as `a::b<T>` and `<T as Trait>::f`, together with their generic arguments.
// parse_qpath_into chooses between the qualified and the plain form; both create a Path node
// inside the caller's node, read a first segment and let parse_path_tail add the rest. The
// PathStyle passed down decides which arguments a segment may take. Generic arguments lead back
// into types and further paths, so the readers are mutually recursive. A failed read may leave a
// partly filled node behind, and callers pass the error on instead of using it.
Result<Token> parse_segment_ident(ParseStream& s) {
  const Token* t = s.peek();
  if (t && is_path_ident(*t)) return s.next();
  if (t && t->kind == TokenKind::Ident) {
    std::string msg = "expected identifier, found keyword `";
    msg += t->text;
    msg += "`";
    return s.error(msg);
  }
  return s.error("expected identifier");
}

// `Fn(A, B) -> C`: the parenthesised inputs and the optional output.
Result<Node> parse_paren_args(ParseStream& s) {
  Node a(NodeKind::ParenArgs);
  GULM_TRY(push_ok(a, read_group(s, Delimiter::Parenthesis, [](ParseStream& c, Node& g) -> Result<Unit> {
                     GULM_TRY(parse_separated(c, g, parse_type));
                     return Unit{};
                   })));
  // `(A, B) -> C` gives four kids: the group, the two arrow tokens and the output type. Without an
  // arrow the group stands alone.
  if (s.peek_op("->")) {
    push_next(a, s);
    push_next(a, s);
    GULM_TRY(push_ok(a, parse_type_impl(s, false)));
  }
  return a;
}

// The arguments of a segment: `<…>` (type style), `::<…>`, or `(…) -> T`
// (type style).
Result<Unit> parse_segment_args(ParseStream& s, PathStyle style, Node& seg) {
  // In Expr style a bare `<` or `(` stays unread, as it may be a comparison or a call;
  // parse_path_pat depends on this to find the `(` of a tuple struct.
  if (style == PathStyle::Type && peek_generics_open(s)) return push_ok(seg, parse_generic_args(s));
  // The two colons are at 0 and 1, so the `<` is looked for at 2.
  if (peek_path_sep(s) && s.peek_punct('<', 2) && peek_generics_open(s, 2)) {
    push_next(seg, s);
    push_next(seg, s);
    return push_ok(seg, parse_generic_args(s));
  }
  if (style == PathStyle::Type && s.peek_group(Delimiter::Parenthesis)) {
    return push_ok(seg, parse_paren_args(s));
  }
  return Unit{};
}

// Appends a PathSegment to `p`, built in place.
Result<Unit> parse_segment_into(ParseStream& s, PathStyle style, Node& p) {
  const Token* t = s.peek();
  if (!t || !is_path_ident(*t)) {
    Result<Token> id = parse_segment_ident(s);  // for its message
    return std::move(id).error();
  }
  // The reference holds only while p.kids does not grow, so the segment is completed before
  // anything else is added to p. The name was checked above, so a bad one adds no empty segment.
  Node& seg = p.kids.emplace_back(NodeKind::PathSegment);
  push_next(seg, s);
  if (style == PathStyle::Mod) return Unit{};
  return parse_segment_args(s, style, seg);
}

// The rest of an associated item after its name and generic arguments.
Result<Node> finish_assoc_item(ParseStream& s, Node a) {
  // The callers have checked with peek_assoc_op that `=` or `:` comes next, so whatever is not `=`
  // is taken as the colon.
  if (s.peek_punct('=')) {
    push_next(a, s);
    GULM_TRY(push_ok(a, peek_const_arg(s) ? parse_const_arg(s) : parse_type(s)));
    return a;
  }
  push_next(a, s);  // ':'
  if (peek_bound_start(s)) GULM_TRY(push_ok(a, parse_bounds_impl(s, true)));
  return a;
}

bool peek_assoc_op(const ParseStream& s, size_t n) {
  return peek_punct_alone_ahead(s, n, '=') || peek_punct_alone_ahead(s, n, ':');
}

// `Name<…>` in an argument list: an associated item with generic arguments
// when `=` or `:` follows, else a type whose path begins with that segment.
Result<Node> parse_arg_with_generics(ParseStream& s) {
  // `A<B<C>>` recurses from here through parse_generic_args without passing parse_type, so this
  // level takes its own guard.
  NestGuard guard(s);
  if (!guard.ok()) return guard.error();
  Node seg(NodeKind::PathSegment);
  push_next(seg, s);
  GULM_TRY(push_ok(seg, parse_generic_args(s)));
  // What `Name<…>` means shows only after its closing `>`. The segment is therefore read once,
  // then relabelled for `Item<'a> = T` or wrapped in a Path and a TypePath for `Vec<u8>`.
  if (peek_assoc_op(s, 0)) {
    seg.kind = NodeKind::AssocItem;
    return finish_assoc_item(s, std::move(seg));
  }
  Node p(NodeKind::Path);
  p.push(std::move(seg));
  GULM_TRY(parse_path_tail(s, PathStyle::Type, p));
  Node t(NodeKind::TypePath);
  t.push(std::move(p));
  return finish_path_type(s, std::move(t), true);
}

Result<Unit> parse_generic_arg_into(ParseStream& s, Node& a) {
  if (s.peek_lifetime()) return push_ok(a, parse_lifetime(s));
  // Comes before the type branch, which would otherwise get `true` or a `{…}` block. A plain `N`
  // goes to parse_type even if it names a constant, as the syntax does not show the difference.
  if (peek_const_arg(s)) return push_ok(a, parse_const_arg(s));
  const Token* t = s.peek();
  if (t && is_name(*t)) {
    if (peek_assoc_op(s, 1)) {
      Node item(NodeKind::AssocItem);
      push_next(item, s);
      return push_ok(a, finish_assoc_item(s, std::move(item)));
    }
    if (peek_generics_open(s, 1)) return push_ok(a, parse_arg_with_generics(s));
  }
  return push_ok(a, parse_type(s));
}

}  // namespace
}  // namespace grammar_impl

namespace grammar_impl {

bool peek_generics_open(const ParseStream& s, size_t n) {
  const Token* t = s.peek(n);
  if (!t || !t->is_punct('<')) return false;
  // A `<` joined to `=` is the operator `<=`. Other joined tokens are fine, as in `Vec<<T as
  // Tr>::Item>`.
  if (!t->joint()) return true;
  const Token* u = s.peek(n + 1);
  return !(u && u->is_punct('='));
}

}  // namespace grammar_impl

Result<Node> parse_generic_args(ParseStream& s) {
  Node ga(NodeKind::GenericArgs);
  // Five kids are just enough for `<A, B>`: two brackets, two arguments and a comma. Longer lists
  // grow as usual.
  ga.kids.reserve(5);
  if (!s.peek_punct('<')) return s.error_expected_token("<");
  push_next(ga, s);
  for (;;) {
    // Tested at the top of each round, so `<>` and a trailing comma as in `<A,>` are both
    // accepted.
    if (s.peek_punct('>')) break;
    GULM_TRY(grammar_impl::parse_generic_arg_into(s, ga.kids.emplace_back(NodeKind::GenericArg)));
    if (s.peek_punct(',')) {
      push_next(ga, s);
      continue;
    }
    break;
  }
  if (!s.peek_punct('>')) return s.error_expected_token(">");
  // Takes one `>` token, so the two in `A<B<C>>` close the inner list and then the outer one.
  push_next(ga, s);
  return ga;
}

namespace grammar_impl {

Result<Unit> parse_path_tail(ParseStream& s, PathStyle style, Node& p) {
  while (peek_path_sep(s)) {
    // `a::{…}` and `a::*` end a path of a use tree; `a::<…>` was read with
    // its segment.
    const Token* after = s.peek(2);
    // Stops before the `::`, which stays unread for the caller.
    if (!after || after->kind != TokenKind::Ident) break;
    push_next(p, s);
    push_next(p, s);
    GULM_TRY(parse_segment_into(s, style, p));
  }
  return Unit{};
}

Result<Unit> parse_path_into(ParseStream& s, PathStyle style, Node& out) {
  // `out` must not gain another kid while `p` is in use, since growing the list could move the
  // node. `::a::b` fills it with six kids: four colons and two segments.
  Node& p = out.kids.emplace_back(NodeKind::Path);
  if (peek_path_sep(s)) {
    push_next(p, s);
    push_next(p, s);
  }
  GULM_TRY(parse_segment_into(s, style, p));
  if (peek_path_sep(s)) {
    // A further segment adds three kids, two colons and the segment itself, so room is made only
    // when a tail follows.
    p.kids.reserve(p.kids.size() + 4);
    GULM_TRY(parse_path_tail(s, style, p));
  }
  return Unit{};
}

Result<Node> parse_path(ParseStream& s, PathStyle style) {
  // parse_path_into appends to a parent, so a temporary one is used and its single kid moved out.
  Node holder;
  GULM_TRY(parse_path_into(s, style, holder));
  return std::move(holder.kids[0]);
}

// The caller has seen the `<`, which is taken unchecked. The `as Trait` part is optional, and the
// closing `::` is required.
Result<Node> parse_qself(ParseStream& s) {
  Node q(NodeKind::QSelf);
  push_next(q, s);  // '<'
  GULM_TRY(push_ok(q, parse_type(s)));
  if (s.peek_ident("as")) {
    push_next(q, s);
    GULM_TRY(parse_path_into(s, PathStyle::Type, q));
  }
  if (!s.peek_punct('>')) return s.error_expected_token(">");
  push_next(q, s);
  GULM_TRY(s.expect_op("::", q));
  return q;
}

}  // namespace grammar_impl

namespace grammar_impl {
namespace {

// QSelf and the path after it, which has no leading `::` (that one closes
// the QSelf).
Result<Unit> parse_qualified_into(ParseStream& s, PathStyle style, Node& out) {
  GULM_TRY(push_ok(out, parse_qself(s)));
  // Created only after the QSelf has been added to `out`, because that push could invalidate the
  // reference.
  Node& p = out.kids.emplace_back(NodeKind::Path);
  GULM_TRY(parse_segment_into(s, style, p));
  return parse_path_tail(s, style, p);
}

}  // namespace
}  // namespace grammar_impl

namespace grammar_impl {

// Adds one kid for a plain path and two, QSelf and Path, for a qualified one; parse_path_pat tells
// them apart by that count.
Result<Unit> parse_qpath_into(ParseStream& s, PathStyle style, Node& out) {
  if (s.peek_punct('<')) return parse_qualified_into(s, style, out);
  return parse_path_into(s, style, out);
}

bool peek_const_arg(const ParseStream& s) {
  const Token* t = s.peek();
  if (!t) return false;
  switch (t->kind) {
    case TokenKind::Literal:
      return true;
    case TokenKind::Punct: {
      if (t->ch != '-') return false;
      const Token* u = s.peek(1);
      return u && u->kind == TokenKind::Literal;
    }
    case TokenKind::Open:
      return t->delim == Delimiter::Brace;
    case TokenKind::Ident:
      return t->text == "true" || t->text == "false";
    default:
      return false;
  }
}

// Reads the forms peek_const_arg accepts, and the two must stay in step: after a `-` the next
// token is taken as the literal without a check. `-1` becomes an ExprUnary holding the minus and
// an ExprLit.
Result<Node> parse_const_arg(ParseStream& s) {
  const Token* t = s.peek();
  if (!t) return s.error("expected expression");
  if (t->is_open(Delimiter::Brace)) {
    Node e(NodeKind::ExprBlock);
    GULM_TRY(push_ok(e, parse_block(s)));
    return e;
  }
  if (t->is_punct('-')) {
    Node u(NodeKind::ExprUnary);
    push_next(u, s);
    Node lit(NodeKind::ExprLit);
    push_next(lit, s);
    u.push(std::move(lit));
    return u;
  }
  if (t->kind == TokenKind::Literal || t->is_ident("true") || t->is_ident("false")) {
    Node lit(NodeKind::ExprLit);
    push_next(lit, s);
    return lit;
  }
  return s.error("expected expression");
}

}  // namespace grammar_impl

Result<Node> parse_path_type_style(ParseStream& s) {
  return grammar_impl::parse_path(s, grammar_impl::PathStyle::Type);
}
Result<Node> parse_path_expr_style(ParseStream& s) {
  return grammar_impl::parse_path(s, grammar_impl::PathStyle::Expr);
}

Result<Node> parse_expr_path(ParseStream& s) {
  Node e(NodeKind::ExprPath);
  // Attributes are read first and so come before the path among the kids.
  GULM_TRY(push_ok(e, parse_outer_attrs(s)));
  GULM_TRY(grammar_impl::parse_qpath_into(s, grammar_impl::PathStyle::Expr, e));
  return e;
}

}  // namespace gulm::syntax
