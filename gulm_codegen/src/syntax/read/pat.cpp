// Patterns.

#include "grammar.h"
#include "internal.h"

namespace gulm::syntax {

namespace grammar_impl {
namespace {

// Reads Rust patterns from a token stream into Node trees that keep the punctuation tokens beside
// the sub-patterns. parse_pat takes alternatives separated by `|`, while parse_pat_single stops
// before a `|`; both hand a single pattern to parse_pat_single_impl, which picks a reader from the
// next token. Names need more lookahead, so parse_ident_form and peek_binding decide between a
// binding and a path. Readers whose result may be a lower bound end in maybe_range, which wraps it
// in a PatRange if an operator follows. Several readers take their first tokens unchecked, so the
// peek that selects them has to run first.
Result<Node> parse_pat_single_impl(ParseStream& s);

// `..=`, `...` or `..` at the current position: the number of characters,
// 0 when there is none.
size_t peek_range_op(const ParseStream& s) {
  // `..` also begins the two longer operators, so one test rules out all three, and 2 is the
  // answer only after both longer ones have failed.
  if (!s.peek_op("..")) return 0;
  if (s.peek_op("..=")) return 3;
  if (s.peek_op("...")) return 3;
  return 2;
}

// Whether a range bound can start here: a literal, `-` literal, a path,
// a `const` block or an invisible group.
bool peek_range_end(const ParseStream& s) {
  const Token* t = s.peek();
  if (!t) return false;
  switch (t->kind) {
    case TokenKind::Literal:
      return true;
    case TokenKind::Punct:
      // A minus counts only with a literal behind it, because parse_lit_pat takes both tokens
      // without looking again.
      if (t->ch == '-') return s.peek(1) && s.peek(1)->kind == TokenKind::Literal;
      return t->ch == '<' || (t->ch == ':' && peek_path_sep(s));
    case TokenKind::Ident:
      if (t->text == "const") return s.peek(1) && s.peek(1)->is_open(Delimiter::Brace);
      return is_path_ident(*t);
    case TokenKind::Open:
      return t->delim == Delimiter::None;
    default:
      return false;
  }
}

// The same `n` tokens ahead (after a range operator).
bool peek_range_end_after(const ParseStream& s, size_t n) {
  // Works on a copy, so the caller's stream stays in front of the operator.
  ParseStream f = s;
  for (size_t i = 0; i < n; ++i) f.advance();
  return peek_range_end(f);
}

// The caller has already seen a literal, or a `-` with a literal after it. `5` gives a node with
// one token, `-5` a node with two.
Result<Node> parse_lit_pat(ParseStream& s) {
  Node p(NodeKind::PatLit);
  if (s.peek_punct('-')) push_next(p, s);
  push_next(p, s);
  return p;
}

Result<Node> parse_const_pat(ParseStream& s) {
  Node p(NodeKind::PatConst);
  push_next(p, s);
  GULM_TRY(push_ok(p, parse_block(s)));
  return p;
}

// Call only after peek_range_end returned true: the token is used without a null check, and
// whatever is not a literal, minus, `const` or group is read as a path. A new kind of bound has to
// be added to both functions.
Result<Node> parse_range_end(ParseStream& s) {
  const Token* t = s.peek();
  if (t->kind == TokenKind::Literal || t->is_punct('-')) return parse_lit_pat(s);
  if (t->is_ident("const")) return parse_const_pat(s);
  if (t->is_open(Delimiter::None)) {
    GULM_TRY_ASSIGN(Node g, read_group(s, Delimiter::None, [](ParseStream& c, Node& g) -> Result<Unit> {
                      // A single pattern without alternatives, unlike the content of a group in
                      // parse_group_pat.
                      GULM_TRY(push_ok(g, parse_pat_single_impl(c)));
                      return Unit{};
                    }));
    Node pg(NodeKind::PatGroup);
    pg.push(std::move(g));
    return pg;
  }
  Node p(NodeKind::PatPath);
  GULM_TRY(parse_qpath_into(s, PathStyle::Expr, p));
  return p;
}

// Continues a range pattern whose lower bound `lo` is read, if a range
// operator follows; otherwise gives `lo` back.
Result<Node> maybe_range(ParseStream& s, Node lo) {
  size_t op = peek_range_op(s);
  if (op == 0) return lo;
  Node r(NodeKind::PatRange);
  r.push(std::move(lo));
  // Each character of the operator is its own token, so op is also the token count. `1..=5` ends
  // with five kids: the lower bound, three operator tokens and the upper bound.
  for (size_t i = 0; i < op; ++i) push_next(r, s);
  if (peek_range_end(s)) GULM_TRY(push_ok(r, parse_range_end(s)));
  return r;
}

// Appends `Pat,*` (the content of a tuple, slice or tuple-struct pattern)
// to `g`; returns the number of patterns and whether a trailing comma ended
// the list.
Result<Unit> parse_pat_list(ParseStream& c, Node& g, size_t& count, bool& trailing) {
  GULM_TRY_ASSIGN(const Separated n, parse_separated(c, g, parse_pat));
  count = n.items;
  // `a, b,` has 2 items and 2 commas, so it is trailing; `a, b` has 2 and 1. The second test keeps
  // an empty list, 0 and 0, from counting as trailing.
  trailing = n.commas == n.items && n.items != 0;
  return Unit{};
}

Result<Node> parse_field_pat(ParseStream& s, NodeList attrs) {
  Node f(NodeKind::FieldPat);
  push_all(f, std::move(attrs));
  const Token* t = s.peek();
  // The long form `name: pat`, or `0: pat` with a tuple index. Without the colon the field is a
  // shorthand binding and is read below.
  if (t && (t->kind == TokenKind::Ident || t->kind == TokenKind::Literal) && peek_punct_alone_ahead(s, 1, ':')) {
    push_next(f, s);
    push_next(f, s);
    GULM_TRY(push_ok(f, parse_pat(s)));
    return f;
  }
  if (s.peek_ident("box")) push_next(f, s);
  if (s.peek_ident("ref")) push_next(f, s);
  if (s.peek_ident("mut")) push_next(f, s);
  // Peeked again because the keywords above may have moved the stream on.
  t = s.peek();
  if (!t || !is_name(*t)) return s.error("expected identifier");
  push_next(f, s);
  return f;
}

Result<Node> parse_struct_fields(ParseStream& s) {
  return read_group(s, Delimiter::Brace, [](ParseStream& c, Node& g) -> Result<Unit> {
    while (!c.is_empty()) {
      GULM_TRY_ASSIGN(NodeList attrs, parse_outer_attrs(c));
      // `..` closes the field list: after it and an optional comma the loop ends. Attributes in
      // front of it go straight into the group, as there is no FieldPat to hold them.
      if (c.peek_op("..")) {
        push_all(g, std::move(attrs));
        push_next(g, c);
        push_next(g, c);
        if (c.peek_punct(',')) push_next(g, c);
        break;
      }
      GULM_TRY(push_ok(g, parse_field_pat(c, std::move(attrs))));
      if (c.is_empty()) break;
      if (!c.peek_punct(',')) return c.error_expected_token(",");
      push_next(g, c);
    }
    return Unit{};
  });
}

// A pattern that starts with a path: a path, tuple struct, struct, macro
// or the lower bound of a range.
Result<Node> parse_path_pat(ParseStream& s) {
  Node head(NodeKind::PatPath);
  GULM_TRY(parse_qpath_into(s, PathStyle::Expr, head));
  // One kid means a plain path. A qualified path also has a QSelf, and is not read as a macro
  // call.
  if (head.kids.size() == 1 && peek_macro_bang(s)) {
    Node m(NodeKind::PatMacro);
    GULM_TRY(push_ok(m, parse_macro_after_path(s, std::move(head.kids[0]))));
    return m;
  }
  if (s.peek_group(Delimiter::Parenthesis)) {
    // The form is known only after the path is read, so the node is relabelled and keeps its path
    // kids. This relies on the Expr style leaving the `(` unread.
    head.kind = NodeKind::PatTupleStruct;
    size_t count = 0;
    bool trailing = false;
    GULM_TRY(push_ok(head, read_group(s, Delimiter::Parenthesis,
                                      [&](ParseStream& c, Node& g) { return parse_pat_list(c, g, count, trailing); })));
    return head;
  }
  if (s.peek_group(Delimiter::Brace)) {
    head.kind = NodeKind::PatStruct;
    GULM_TRY(push_ok(head, parse_struct_fields(s)));
    return head;
  }
  return maybe_range(s, std::move(head));
}

// `ref`/`mut`/name binding, with an optional `@` sub-pattern.
Result<Node> parse_ident_pat(ParseStream& s) {
  Node p(NodeKind::PatIdent);
  if (s.peek_ident("ref")) push_next(p, s);
  if (s.peek_ident("mut")) push_next(p, s);
  const Token* t = s.peek();
  if (!t || !(is_name(*t) || t->text == "self")) return s.error("expected identifier");
  push_next(p, s);
  if (peek_punct_alone(s, '@')) {
    push_next(p, s);
    // Only a single pattern follows `@`: in `x @ 1 | 2` the sub-pattern is `1`, and the `|` is
    // left for finish_or.
    GULM_TRY(push_ok(p, parse_pat_single_impl(s)));
  }
  return p;
}

// Takes one prefix token and recurses, so `&&x` becomes a PatRef inside a PatRef. With mut_allowed
// the `mut` of `&mut x` belongs to the reference; in `box mut x` it is left for the binding.
Result<Node> parse_wrapped_pat(ParseStream& s, NodeKind k, bool mut_allowed) {
  Node p(k);
  push_next(p, s);
  if (mut_allowed && s.peek_ident("mut")) push_next(p, s);
  GULM_TRY(push_ok(p, parse_pat_single_impl(s)));
  return p;
}

Result<Node> parse_leaf_pat(ParseStream& s, NodeKind k, size_t n) {
  Node p(k);
  for (size_t i = 0; i < n; ++i) push_next(p, s);
  return p;
}

// `..`, `..=X`, `..X`.
Result<Node> parse_dots_pat(ParseStream& s, size_t op) {
  // With no bound behind it, `..` is the rest pattern, as in `[a, ..]`; `..5` goes on to become a
  // range.
  if (op == 2 && !peek_range_end_after(s, 2)) return parse_leaf_pat(s, NodeKind::PatRest, 2);
  Node r(NodeKind::PatRange);
  for (size_t i = 0; i < op; ++i) push_next(r, s);
  // Reached with no bound only for the three-character operators, which need one.
  if (!peek_range_end(s)) return s.error("expected pattern");
  GULM_TRY(push_ok(r, parse_range_end(s)));
  return r;
}

// `(…)`: a tuple, or one parenthesised pattern.
Result<Node> parse_paren_pat(ParseStream& s) {
  size_t count = 0;
  bool trailing = false;
  GULM_TRY_ASSIGN(Node g, read_group(s, Delimiter::Parenthesis,
                                     [&](ParseStream& c, Node& g) { return parse_pat_list(c, g, count, trailing); }));
  // `(a)` is a PatParen, while `(a,)`, `()` and `(..)` are tuples. The count is tested first so
  // that kids[0] exists when its kind is read.
  const bool paren = count == 1 && !trailing && g.kids[0].kind != NodeKind::PatRest;
  Node p(paren ? NodeKind::PatParen : NodeKind::PatTuple);
  p.push(std::move(g));
  return p;
}

Result<Node> parse_slice_pat(ParseStream& s) {
  // `[a]` and `[a,]` both give a PatSlice, so neither value affects the node kind here.
  size_t count = 0;
  bool trailing = false;
  Node p(NodeKind::PatSlice);
  GULM_TRY(push_ok(p, read_group(s, Delimiter::Bracket,
                                 [&](ParseStream& c, Node& g) { return parse_pat_list(c, g, count, trailing); })));
  return p;
}

Result<Node> parse_group_pat(ParseStream& s) {
  Node p(NodeKind::PatGroup);
  GULM_TRY(
      push_ok(p, read_group(s, Delimiter::None, [](ParseStream& c, Node& g) { return push_ok(g, parse_pat(c)); })));
  return maybe_range(s, std::move(p));
}

// Whether the name at the current position is a binding: no path, group,
// macro or range follows it.
bool peek_binding(const ParseStream& s, const Token& t) {
  const std::string_view w = t.text;
  // These words can only be part of a path. `self` is not among them, and parse_ident_pat accepts
  // it as a name.
  if (w == "Self" || w == "super" || w == "crate" || w == "$crate") return false;
  const Token* u = s.peek(1);
  // A lone name counts as a binding even if it refers to a constant, since the syntax alone cannot
  // tell them apart.
  if (!u) return true;
  if (u->kind == TokenKind::Open) return u->delim == Delimiter::None || u->delim == Delimiter::Bracket;
  if (u->kind != TokenKind::Punct) return true;
  if (u->ch == ':' && peek_path_sep_at(s, 1)) return false;
  if (u->ch == '!' && peek_macro_bang_at(s, 1)) return false;
  // Two joined dots start a range, so in `MIN..=9` the name is read as a path and becomes the
  // lower bound.
  if (u->ch == '.' && u->joint() && s.peek_punct('.', 2)) return false;
  return true;
}

Result<Node> parse_ident_form(ParseStream& s, const Token& t) {
  const std::string_view w = t.text;
  // The words with a form of their own are tested before the general name check, so that `true`,
  // for example, becomes a literal and not a binding.
  if (w == "_") return parse_leaf_pat(s, NodeKind::PatWild, 1);
  if (w == "ref" || w == "mut") return parse_ident_pat(s);
  if (w == "true" || w == "false") return parse_leaf_pat(s, NodeKind::PatLit, 1);
  if (w == "box" && s.peek(1)) return parse_wrapped_pat(s, NodeKind::PatBox, false);
  if (w == "const" && s.peek(1) && s.peek(1)->is_open(Delimiter::Brace)) {
    GULM_TRY_ASSIGN(Node lo, parse_const_pat(s));
    return maybe_range(s, std::move(lo));
  }
  if (!is_path_ident(t)) return s.error("expected pattern");
  if (peek_binding(s, t)) return parse_ident_pat(s);
  return parse_path_pat(s);
}

Result<Node> parse_pat_single_impl(ParseStream& s) {
  // The guard lives until this call returns, so `&&&x` holds one per level. If it is refused, its
  // error is returned before a token is read.
  NestGuard guard(s);
  if (!guard.ok()) return guard.error();
  const Token* t = s.peek();
  if (!t) return s.error("expected pattern");
  switch (t->kind) {
    case TokenKind::Literal: {
      GULM_TRY_ASSIGN(Node lo, parse_lit_pat(s));
      return maybe_range(s, std::move(lo));
    }
    case TokenKind::Ident:
      return parse_ident_form(s, *t);
    case TokenKind::Punct:
      switch (t->ch) {
        case '-':
          if (s.peek(1) && s.peek(1)->kind == TokenKind::Literal) {
            GULM_TRY_ASSIGN(Node lo, parse_lit_pat(s));
            return maybe_range(s, std::move(lo));
          }
          break;
        case '&':
          return parse_wrapped_pat(s, NodeKind::PatRef, true);
        case '.': {
          const size_t op = peek_range_op(s);
          if (op != 0) return parse_dots_pat(s, op);
          break;
        }
        case '<':
          return parse_path_pat(s);
        case ':':
          if (peek_path_sep(s)) return parse_path_pat(s);
          break;
        default:
          break;
      }
      break;
    case TokenKind::Open:
      switch (t->delim) {
        case Delimiter::Parenthesis:
          return parse_paren_pat(s);
        case Delimiter::Bracket:
          return parse_slice_pat(s);
        case Delimiter::None:
          return parse_group_pat(s);
        case Delimiter::Brace:
          break;
      }
      break;
    case TokenKind::Close:
      break;
  }
  return s.error("expected pattern");
}

// The alternatives after the first one.
Result<Node> finish_or(ParseStream& s, Node alt) {
  // Bars and patterns alternate in the kids: `A | B | C` gives five.
  while (peek_punct_alone(s, '|')) {
    push_next(alt, s);
    GULM_TRY(push_ok(alt, parse_pat_single_impl(s)));
  }
  return alt;
}

}  // namespace
}  // namespace grammar_impl

// For places where a following `|` belongs to the surrounding syntax, such as the parameter list
// of a closure.
Result<Node> parse_pat_single(ParseStream& s) { return grammar_impl::parse_pat_single_impl(s); }

Result<Node> parse_pat(ParseStream& s) {
  // parse_pat_single_impl takes a guard too, so a level of parentheses or brackets, whose content
  // comes back through here, uses two.
  NestGuard guard(s);
  if (!guard.ok()) return guard.error();
  Node alt(NodeKind::PatOr);
  if (grammar_impl::peek_punct_alone(s, '|')) {
    push_next(alt, s);
  } else {
    Result<Node> first = grammar_impl::parse_pat_single_impl(s);
    // A lone pattern is returned as it is, without a PatOr around it; an error leaves by the same
    // return.
    if (!first.ok() || !grammar_impl::peek_punct_alone(s, '|')) return first;
    alt.push(std::move(first).value());
    return grammar_impl::finish_or(s, std::move(alt));
  }
  // After a leading `|` the PatOr stays even with one alternative, because it has to hold that
  // token.
  GULM_TRY(push_ok(alt, grammar_impl::parse_pat_single_impl(s)));
  return grammar_impl::finish_or(s, std::move(alt));
}

}  // namespace gulm::syntax
