// Attributes, visibility and lifetimes.

#include "grammar.h"
#include "internal.h"

namespace gulm::syntax {

namespace grammar_impl {
namespace {

// Two trees of lookahead and nothing consumed: a `#` without a bracket group after it is left in
// the stream, and the loop in `parse_outer_attrs` ends there without an error.
bool peek_outer_attr(const ParseStream& s) {
  if (!s.peek_punct('#')) return false;
  const Token* g = s.peek(1);
  return g && g->is_open(Delimiter::Bracket);
}

bool peek_inner_attr(const ParseStream& s) {
  if (!s.peek_punct('#') || !s.peek_punct('!', 1)) return false;
  const Token* g = s.peek(2);
  return g && g->is_open(Delimiter::Bracket);
}

// Consumes the `#` and `!` unchecked, so the caller must have asked the matching peek function
// first. The node's children are `#`, then `!` for an inner attribute, then the bracket Group
// holding one meta.
Result<Node> parse_attr(ParseStream& s, bool inner) {
  Node a(NodeKind::Attr);
  a.kids.reserve(inner ? 3 : 2);
  push_next(a, s);
  if (inner) push_next(a, s);
  GULM_TRY(push_ok(a, read_group(s, Delimiter::Bracket, [](ParseStream& c, Node& g) -> Result<Unit> {
                     GULM_TRY(push_ok(g, parse_meta(c)));
                     return Unit{};
                   })));
  return a;
}

// The path of an attribute: its segments may be keywords (`unsafe(…)`).
Result<Node> parse_meta_path(ParseStream& s) {
  Node p(NodeKind::Path);
  // A leading `::` becomes two leaves of the path, one for each colon, as do the separators
  // further down.
  if (peek_path_sep(s)) {
    push_next(p, s);
    push_next(p, s);
  }
  for (;;) {
    const Token* t = s.peek();
    if (!t || t->kind != TokenKind::Ident) return s.error("expected identifier");
    Node seg(NodeKind::PathSegment);
    push_next(seg, s);
    p.push(std::move(seg));
    if (!peek_path_sep(s)) break;
    // Looks past both colons before taking them. When no identifier follows, the `::` stays unread
    // and the path ends with the segment already pushed.
    const Token* after = s.peek(2);
    if (!after || after->kind != TokenKind::Ident) break;
    push_next(p, s);
    push_next(p, s);
  }
  return p;
}

}  // namespace
}  // namespace grammar_impl

namespace grammar_impl {

Result<Node> parse_meta(ParseStream& s) {
  // `#[$m]`: a meta fragment handed over in an invisible group.
  if (s.peek_group(Delimiter::None) && !s.peek(1)) {
    // Nested invisible groups unwrap through the recursion; each stays in the tree as a Group
    // around its meta.
    return read_group(s, Delimiter::None, [](ParseStream& c, Node& g) -> Result<Unit> {
      GULM_TRY(push_ok(g, parse_meta(c)));
      return Unit{};
    });
  }
  GULM_TRY_ASSIGN(Node path, parse_meta_path(s));
  const Token* t = s.peek();
  // The argument group is stored whole, its content unparsed. An invisible group is not taken as
  // arguments and falls through to the bare path form.
  if (t && t->kind == TokenKind::Open && t->delim != Delimiter::None) {
    Node m(NodeKind::MetaList);
    m.kids.reserve(2);
    m.push(std::move(path));
    m.push(s.next_tree());
    return m;
  }
  if (t && t->is_punct('=')) {
    Node m(NodeKind::MetaNameValue);
    m.kids.reserve(3);
    m.push(std::move(path));
    push_next(m, s);
    // The value is an expression; anything else is kept as tokens. Most
    // values (every doc comment) are one literal.
    if (s.peek_literal() && !s.peek(1)) {
      Node& lit = m.kids.emplace_back(NodeKind::ExprLit);
      push_next(lit, s);
      return m;
    }
    Speculation trial(s);
    Result<Node> e = parse_expr(trial.stream());
    // Success alone is not enough, the expression must also use up the content: `a b` reads as `a`
    // with `b` left over. Without the commit `s` still stands after the `=`, so `rest_into`
    // gathers the value from its first token.
    if (e.ok() && trial.clean() && trial.stream().is_empty()) {
      trial.commit();
      m.push(std::move(e).value());
    } else {
      Node toks(NodeKind::Tokens);
      s.rest_into(toks);
      m.push(std::move(toks));
    }
    return m;
  }
  Node m(NodeKind::MetaPath);
  m.push(std::move(path));
  return m;
}

}  // namespace grammar_impl

Result<NodeList> parse_outer_attrs(ParseStream& s) {
  NodeList out;
  while (grammar_impl::peek_outer_attr(s)) {
    GULM_TRY_ASSIGN(Node a, grammar_impl::parse_attr(s, false));
    out.push_back(std::move(a));
  }
  return out;
}

Result<NodeList> parse_inner_attrs(ParseStream& s) {
  NodeList out;
  while (grammar_impl::peek_inner_attr(s)) {
    GULM_TRY_ASSIGN(Node a, grammar_impl::parse_attr(s, true));
    out.push_back(std::move(a));
  }
  return out;
}

Result<NodeList> parse_outer_attrs_all(const TokenBuffer& t) {
  return parse_all(t, [](ParseStream& s) { return parse_outer_attrs(s); });
}

namespace grammar_impl {
namespace {

// Whether the parenthesis group after `pub` is a restriction: `(crate)`,
// `(self)`, `(super)` alone, or `(in path)`. Anything else (`pub (A, B)` of
// a tuple field) is a type that follows a plain `pub`.
bool peek_restriction(const ParseStream& s) {
  const Token* g = s.peek();
  if (!g || !g->is_open(Delimiter::Parenthesis)) return false;
  auto [first, last] = group_content(s);
  if (first == last || first->kind != TokenKind::Ident) return false;
  if (first->text == "in") return true;
  // The one-token test keeps `(crate::A)` from being taken for a restriction; it begins with
  // `crate` but is a tuple field's type.
  return first + 1 == last && (first->text == "crate" || first->text == "self" || first->text == "super");
}

// Whether an invisible group at the current position holds a visibility
// (a `$vis` fragment, possibly empty).
bool peek_vis_group(const ParseStream& s) {
  if (!s.peek_group(Delimiter::None)) return false;
  auto [first, last] = group_content(s);
  if (first == last) return true;
  if (!first->is_ident()) return false;
  if (first->text == "pub") return true;
  // `crate` followed by a colon is the start of a path such as `crate::A`, so the group holds a
  // type, not a visibility.
  return first->text == "crate" && (first + 1 == last || !first[1].is_punct(':'));
}

}  // namespace
}  // namespace grammar_impl

Result<Node> parse_vis(ParseStream& s) {
  // A childless Vis is the answer for no visibility, so absence is not an error and consumes
  // nothing.
  Node v(NodeKind::Vis);
  const Token* t = s.peek();
  if (!t) return v;
  if (t->is_ident("pub")) {
    push_next(v, s);
    if (grammar_impl::peek_restriction(s)) {
      GULM_TRY(push_ok(v, read_group(s, Delimiter::Parenthesis, [](ParseStream& c, Node& g) -> Result<Unit> {
                         if (c.peek_ident("in")) {
                           push_next(g, c);
                           GULM_TRY(grammar_impl::parse_path_into(c, grammar_impl::PathStyle::Mod, g));
                         } else {
                           // `peek_restriction` has established that this is the sole token,
                           // `crate`, `self` or `super`.
                           push_next(g, c);
                         }
                         return Unit{};
                       })));
    }
    return v;
  }
  if (t->is_ident("crate") && !s.peek_punct(':', 1)) {
    push_next(v, s);
    return v;
  }
  if (grammar_impl::peek_vis_group(s)) {
    GULM_TRY(push_ok(v, read_group(s, Delimiter::None, [](ParseStream& c, Node& g) -> Result<Unit> {
                       GULM_TRY_ASSIGN(Node inner, parse_vis(c));
                       // An empty fragment leaves an empty Group in the outer Vis, so the
                       // invisible group's token is kept though there is no visibility in it.
                       if (!inner.kids.empty()) g.push(std::move(inner));
                       return Unit{};
                     })));
  }
  return v;
}

Result<Node> parse_lifetime(ParseStream& s) {
  // One tree means the lifetime is wrapped in an invisible group, two mean a bare apostrophe and
  // its identifier.
  const size_t trees = s.lifetime_trees(0);
  if (trees == 0) return s.error("expected lifetime");
  Node l(NodeKind::Lifetime);
  if (trees == 1) {
    GULM_TRY(push_ok(l, read_group(s, Delimiter::None, [](ParseStream& c, Node& g) -> Result<Unit> {
                       push_next(g, c);
                       push_next(g, c);
                       return Unit{};
                     })));
    return l;
  }
  l.kids.reserve(2);
  push_next(l, s);
  push_next(l, s);
  return l;
}

}  // namespace gulm::syntax
