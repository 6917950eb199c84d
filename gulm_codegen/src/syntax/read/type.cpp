// Types, bounds, generic parameters and where clauses.

#include "grammar.h"
#include "internal.h"

namespace gulm::syntax {

namespace grammar_impl {
namespace {

// A name followed by a lone `:` (a named parameter of a fn pointer).
bool peek_name_colon(const ParseStream& s) {
  // Only the two trees after the name are looked at; the caller has checked the name itself. In
  // `a::B` the first colon is joint and another follows, so `a` begins a path. In `a: ::B` the
  // first colon stands alone, so `a` is a parameter name and `::B` its type.
  const Token* c = s.peek(1);
  if (!c || !c->is_punct(':')) return false;
  const Token* d = s.peek(2);
  return !(c->joint() && d && d->is_punct(':'));
}

// `(…)`: the unit type, a tuple, or one parenthesised type.
Result<Node> parse_paren_type(ParseStream& s) {
  // The kind is known only once the content is read, so the closure records it here. `()` has no
  // items and `(T,)` has one item and one comma, so both are tuples; `(T)` has one item and no
  // comma and becomes TypeParen.
  bool tuple = false;
  GULM_TRY_ASSIGN(Node g, read_group(s, Delimiter::Parenthesis, [&](ParseStream& c, Node& g) -> Result<Unit> {
                    GULM_TRY_ASSIGN(const Separated n, parse_separated(c, g, parse_type));
                    tuple = n.items != 1 || n.commas != 0;
                    return Unit{};
                  }));
  Node t(tuple ? NodeKind::TypeTuple : NodeKind::TypeParen);
  t.push(std::move(g));
  return t;
}

// `[T]` or `[T; N]`.
Result<Node> parse_bracket_type(ParseStream& s) {
  // Set inside the closure when a `;` follows the element type: `[u8; 4]` ends as TypeArray and
  // `[u8]` as TypeSlice, with the same group node as child either way.
  bool array = false;
  GULM_TRY_ASSIGN(Node g, read_group(s, Delimiter::Bracket, [&](ParseStream& c, Node& g) -> Result<Unit> {
                    GULM_TRY(push_ok(g, parse_type(c)));
                    if (c.peek_punct(';')) {
                      array = true;
                      push_next(g, c);
                      GULM_TRY(push_ok(g, parse_expr(c)));
                    }
                    return Unit{};
                  }));
  Node t(array ? NodeKind::TypeArray : NodeKind::TypeSlice);
  t.push(std::move(g));
  return t;
}

// One parameter of a fn pointer, after its attributes: `T`, `name: T`, `_: T`, `...` or `name:
// ...`. The dots are three separate punctuation tokens, hence the loops of three. That `...` comes
// last in the list is not checked here.
Result<Node> parse_bare_arg(ParseStream& s) {
  Node a(NodeKind::BareArg);
  GULM_TRY(push_ok(a, parse_outer_attrs(s)));
  if (s.peek_op("...")) {
    for (int i = 0; i < 3; ++i) push_next(a, s);
    return a;
  }
  const Token* t = s.peek();
  // `_` is tested apart from is_name so that `_: T` counts as a named parameter. Without the colon
  // test a plain type such as `u8` would lose its first word as a name.
  if (t && t->kind == TokenKind::Ident && (is_name(*t) || t->text == "_") && peek_name_colon(s)) {
    push_next(a, s);
    push_next(a, s);
    if (s.peek_op("...")) {
      for (int i = 0; i < 3; ++i) push_next(a, s);
      return a;
    }
  }
  GULM_TRY(push_ok(a, parse_type(s)));
  return a;
}

// [ForLifetimes] ['unsafe'] [Abi] 'fn' Group( BareArg,* ) ['->' Type]
Result<Node> parse_fn_type(ParseStream& s, Node* for_lifetimes) {
  // `for_lifetimes` is null when no `for<…>` was read; otherwise its node is moved from and
  // becomes the first child, which keeps the children in source order.
  Node f(NodeKind::TypeFn);
  if (for_lifetimes) f.push(std::move(*for_lifetimes));
  if (s.peek_ident("unsafe")) push_next(f, s);
  if (s.peek_ident("extern")) GULM_TRY(push_ok(f, parse_abi(s)));
  if (!s.peek_ident("fn")) return s.error_expected_token("fn");
  push_next(f, s);
  GULM_TRY(push_ok(f, read_group(s, Delimiter::Parenthesis, [](ParseStream& c, Node& g) -> Result<Unit> {
                     GULM_TRY(parse_separated(c, g, parse_bare_arg));
                     return Unit{};
                   })));
  // The arrow is two tokens, so two are pushed. The return type is read without `+`: in `fn() -> A
  // + B` it is `A`, and the `+` stays in the stream for the caller.
  if (s.peek_op("->")) {
    push_next(f, s);
    push_next(f, s);
    GULM_TRY(push_ok(f, parse_type_impl(s, false)));
  }
  return f;
}

}  // namespace
}  // namespace grammar_impl

namespace grammar_impl {

// Reads `extern` with an optional literal after it. Whatever literal stands there is taken,
// without a look at its kind or text.
Result<Node> parse_abi(ParseStream& s) {
  Node a(NodeKind::Abi);
  if (!s.peek_ident("extern")) return s.error_expected_token("extern");
  push_next(a, s);
  if (s.peek_literal()) push_next(a, s);
  return a;
}

}  // namespace grammar_impl

// The forms of types, each in a function of its own: a nested type recurses
// through the dispatcher and one small frame per level.
namespace grammar_impl {
namespace {

// An invisible group around a type. The type inside is read with parse_type, so `A + B` is allowed
// there even where the surrounding place forbids a bare `+`; the group already marks where it
// ends.
Result<Node> parse_group_type(ParseStream& s) {
  Node tg(NodeKind::TypeGroup);
  GULM_TRY(
      push_ok(tg, read_group(s, Delimiter::None, [](ParseStream& c, Node& g) { return push_ok(g, parse_type(c)); })));
  return tg;
}

// Takes one `&` only. For `&&T` the recursive call meets the second `&` and makes a TypeRef nested
// in the first. The target is read without `+`, so `&A + B` ends after `A`.
Result<Node> parse_ref_type(ParseStream& s) {
  Node r(NodeKind::TypeRef);
  push_next(r, s);
  if (s.peek_lifetime()) GULM_TRY(push_ok(r, parse_lifetime(s)));
  if (s.peek_ident("mut")) push_next(r, s);
  GULM_TRY(push_ok(r, parse_type_impl(s, false)));
  return r;
}

// After `*` one of `const` and `mut` is required, unlike the optional `mut` of a reference. The
// target takes no `+`, for the same reason as there.
Result<Node> parse_ptr_type(ParseStream& s) {
  Node p(NodeKind::TypePtr);
  push_next(p, s);
  if (!s.peek_ident("const") && !s.peek_ident("mut")) {
    return s.error("expected `mut` or `const` keyword in raw pointer type");
  }
  push_next(p, s);
  GULM_TRY(push_ok(p, parse_type_impl(s, false)));
  return p;
}

// A type made of a single token; the dispatcher has already checked that it is `!` or `_`.
Result<Node> parse_leaf_type(ParseStream& s, NodeKind k) {
  Node n(k);
  push_next(n, s);
  return n;
}

// `Trait + …` without `dyn`, `dyn Trait + …`, `impl Trait + …`.
Result<Node> parse_bounds_type(ParseStream& s, NodeKind k, bool keyword, bool allow_plus) {
  Node t(k);
  if (keyword) push_next(t, s);
  GULM_TRY(push_ok(t, parse_bounds_impl(s, allow_plus)));
  return t;
}

// Appends `('+' Bound)*` to `bounds`.
Result<Unit> parse_more_bounds(ParseStream& s, Node& bounds) {
  while (s.peek_punct('+')) {
    push_next(bounds, s);
    // A trailing `+` is legal: in `A + >` the plus is kept in the node and the loop ends, leaving
    // `>` to the caller.
    if (!peek_bound_start(s)) break;
    GULM_TRY(push_ok(bounds, parse_bound(s)));
  }
  return Unit{};
}

// A bare trait object whose first bound is `first`.
Result<Node> finish_trait_object(ParseStream& s, Node first, bool allow_plus) {
  // `first` must be a finished Bound node. When `allow_plus` is false the object has just this
  // bound, and a following `+` is left unread.
  Node bounds(NodeKind::Bounds);
  bounds.push(std::move(first));
  if (allow_plus) GULM_TRY(parse_more_bounds(s, bounds));
  Node obj(NodeKind::TypeTraitObj);
  obj.push(std::move(bounds));
  return obj;
}

// `for<'a> fn(…)` or `for<'a> Trait<'a> + …`.
Result<Node> parse_for_type(ParseStream& s, bool allow_plus) {
  // The lifetimes have to be read before it is clear what they belong to. Then `fn`, `unsafe` or
  // `extern` hands them to a fn pointer; anything else makes them the first child of the first
  // bound of a bare trait object.
  GULM_TRY_ASSIGN(Node fl, parse_for_lifetimes(s));
  if (s.peek_ident("fn") || s.peek_ident("unsafe") || s.peek_ident("extern")) {
    return parse_fn_type(s, &fl);
  }
  Node bound(NodeKind::Bound);
  bound.push(std::move(fl));
  GULM_TRY(parse_path_into(s, PathStyle::Type, bound));
  return finish_trait_object(s, std::move(bound), allow_plus);
}

}  // namespace
}  // namespace grammar_impl

// Decides what a path that has just been read turns out to be, taking over `t`. With a macro `!`
// next it becomes a TypeMacro, with an allowed `+` the first bound of a trait object, and
// otherwise it is returned unchanged. Both changes need the path to be the single child of `t`,
// since only that child is moved into the new node. The macro test comes first.
Result<Node> grammar_impl::finish_path_type(ParseStream& s, Node t, bool allow_plus) {
  if (t.kids.size() == 1 && peek_macro_bang(s)) {
    Node m(NodeKind::TypeMacro);
    GULM_TRY(push_ok(m, parse_macro_after_path(s, std::move(t.kids[0]))));
    return m;
  }
  if (allow_plus && t.kids.size() == 1 && s.peek_punct('+')) {
    Node bound(NodeKind::Bound);
    bound.push(std::move(t.kids[0]));
    return finish_trait_object(s, std::move(bound), true);
  }
  return t;
}

namespace grammar_impl {
namespace {

Result<Node> parse_path_type(ParseStream& s, bool allow_plus) {
  Node t(NodeKind::TypePath);
  GULM_TRY(parse_qpath_into(s, PathStyle::Type, t));
  // Just a cheap first look; a `!` here is not yet a macro call, which finish_path_type settles
  // with peek_macro_bang.
  if (t.kids.size() == 1 && (s.peek_punct('!') || (allow_plus && s.peek_punct('+')))) {
    return finish_path_type(s, std::move(t), allow_plus);
  }
  return t;
}

// `dyn` begins a trait object when a bound follows it; else it is the name
// of a type, as 2015 code may use it (`dyn::Tr`, `dyn<T>`, `x: dyn`).
bool dyn_starts_trait_object(const ParseStream& s) {
  // Tree 0 is `dyn` itself, so these look at the tree after it. The bound test works on a copy of
  // the stream, which can step past `dyn` while `s` stays where it is. At the end of input nothing
  // can begin a bound, so a lone `dyn` is read as a path.
  if (peek_path_sep_at(s, 1) || s.peek_punct('<', 1) || s.peek_punct('!', 1)) return false;
  ParseStream after = s;
  after.next();
  return peek_bound_start(after);
}

// Picks the form from the first tree, plus a little lookahead for `::` and `dyn`, and never
// backtracks. Cases that break out of the switch share the error at the end. `allow_plus` is
// passed only to forms that can carry a list of bounds.
Result<Node> parse_type_form(ParseStream& s, bool allow_plus) {
  const Token* t = s.peek();
  if (!t) return s.error("expected type");
  switch (t->kind) {
    case TokenKind::Open:
      switch (t->delim) {
        case Delimiter::Parenthesis:
          return parse_paren_type(s);
        case Delimiter::Bracket:
          return parse_bracket_type(s);
        case Delimiter::None:
          return parse_group_type(s);
        case Delimiter::Brace:
          break;
      }
      break;
    case TokenKind::Punct:
      switch (t->ch) {
        case '&':
          return parse_ref_type(s);
        case '*':
          return parse_ptr_type(s);
        case '!':
          return parse_leaf_type(s, NodeKind::TypeNever);
        case '<':
          return parse_path_type(s, allow_plus);
        case ':':
          // A single `:` begins no type; only `::` does, as in `::std::string::String`.
          if (peek_path_sep(s)) return parse_path_type(s, allow_plus);
          break;
        // These characters can begin a bound but no other type, so this is a trait object written
        // without `dyn`.
        case '?':
        case '~':
        case '\'':
          return parse_bounds_type(s, NodeKind::TypeTraitObj, false, allow_plus);
        default:
          break;
      }
      break;
    case TokenKind::Ident: {
      const std::string_view w = t->text;
      if (w == "_") return parse_leaf_type(s, NodeKind::TypeInfer);
      if (w == "fn" || w == "unsafe" || w == "extern") return parse_fn_type(s, nullptr);
      if (w == "for") return parse_for_type(s, allow_plus);
      if (w == "impl") return parse_bounds_type(s, NodeKind::TypeImpl, true, allow_plus);
      // Must come before the path test, which is where `dyn` as an ordinary name ends up.
      if (w == "dyn" && dyn_starts_trait_object(s)) {
        return parse_bounds_type(s, NodeKind::TypeTraitObj, true, allow_plus);
      }
      if (is_path_ident(*t)) return parse_path_type(s, allow_plus);
      break;
    }
    case TokenKind::Literal:
    case TokenKind::Close:
      break;
  }
  return s.error("expected type");
}

}  // namespace
}  // namespace grammar_impl

namespace grammar_impl {

// The entry for types at each level, nested ones included, so the guard is consulted before every
// step down and its error stops the recursion. `allow_plus` says whether a `+` after the first
// bound belongs to this type.
Result<Node> parse_type_impl(ParseStream& s, bool allow_plus) {
  NestGuard guard(s);
  if (!guard.ok()) return guard.error();
  return parse_type_form(s, allow_plus);
}

// Tells whether `::` starts at tree `n`. The first colon must be joint, so `: :` with a blank
// between does not count.
bool peek_path_sep_at(const ParseStream& s, size_t n) {
  const Token* a = s.peek(n);
  if (!a || !a->is_punct(':') || !a->joint()) return false;
  const Token* b = s.peek(n + 1);
  return b && b->is_punct(':');
}

// Consumes nothing and looks only at how a bound may begin, not whether it is complete. Callers
// use it after `:` and `+` to allow an empty list (`T:`) or a trailing `+`, where calling
// parse_bound would give an error.
bool peek_bound_start(const ParseStream& s) {
  const Token* t = s.peek();
  if (!t) return false;
  switch (t->kind) {
    case TokenKind::Punct:
      return t->ch == '?' || t->ch == '~' || (t->ch == '\'' && s.peek_lifetime()) || (t->ch == ':' && peek_path_sep(s));
    case TokenKind::Open:
      return t->delim == Delimiter::Parenthesis || t->delim == Delimiter::None;
    case TokenKind::Ident:
      return is_path_ident(*t) || t->text == "for" || t->text == "use" || t->text == "const" || t->text == "async";
    default:
      return false;
  }
}

// Reads one bound. A lifetime or a group is a whole bound by itself; otherwise optional modifiers
// come before the path of the trait. The guard is needed here too, as parentheses recurse straight
// into this function without passing parse_type_impl.
Result<Node> parse_bound(ParseStream& s) {
  NestGuard guard(s);
  if (!guard.ok()) return guard.error();
  Node b(NodeKind::Bound);
  if (s.peek_lifetime()) {
    GULM_TRY(push_ok(b, parse_lifetime(s)));
    return b;
  }
  const Token* t = s.peek();
  if (t && t->kind == TokenKind::Open && (t->delim == Delimiter::Parenthesis || t->delim == Delimiter::None)) {
    GULM_TRY(push_ok(b, read_group(s, t->delim, [](ParseStream& c, Node& g) -> Result<Unit> {
                       GULM_TRY(push_ok(g, parse_bound(c)));
                       return Unit{};
                     })));
    return b;
  }
  if (s.peek_ident("use") && s.peek_punct('<', 1)) {
    // Precise capturing: `use<'a, T>`.
    push_next(b, s);
    push_next(b, s);
    // Testing for `>` at the top admits both `use<>` and a trailing comma, as in `use<'a, T,>`. An
    // entry without a comma after it leaves the loop, and then `>` must follow.
    while (!s.peek_punct('>')) {
      if (s.peek_lifetime()) {
        GULM_TRY(push_ok(b, parse_lifetime(s)));
      } else if (s.peek_ident()) {
        push_next(b, s);
      } else {
        return s.error_expected_token(">");
      }
      if (!s.peek_punct(',')) break;
      push_next(b, s);
    }
    if (!s.peek_punct('>')) return s.error_expected_token(">");
    push_next(b, s);
    return b;
  }
  // The modifiers are accepted in this fixed order: `~const`, `const` or `async`, then `?`, then
  // `for<…>`. Each is pushed as it is met, so the node keeps them in source order.
  if (s.peek_punct('~') && s.peek_ident("const", 1)) {
    push_next(b, s);
    push_next(b, s);
  } else if (s.peek_ident("const") || s.peek_ident("async")) {
    push_next(b, s);
  }
  if (s.peek_punct('?')) push_next(b, s);
  if (s.peek_ident("for")) GULM_TRY(push_ok(b, parse_for_lifetimes(s)));
  if (s.peek_group(Delimiter::None)) {
    // A `$path` fragment naming the trait.
    GULM_TRY(push_ok(b, parse_type_impl(s, false)));
    return b;
  }
  GULM_TRY(parse_path_into(s, PathStyle::Type, b));
  return b;
}

// At least one bound is required, so callers that accept an empty list test peek_bound_start
// first. With `allow_plus` false exactly one bound is read.
Result<Node> parse_bounds_impl(ParseStream& s, bool allow_plus) {
  Node bs(NodeKind::Bounds);
  GULM_TRY(push_ok(bs, parse_bound(s)));
  while (allow_plus && s.peek_punct('+')) {
    push_next(bs, s);
    if (!peek_bound_start(s)) break;
    GULM_TRY(push_ok(bs, parse_bound(s)));
  }
  return bs;
}

}  // namespace grammar_impl

namespace grammar_impl {
namespace {

// Attributes come first for all three kinds of parameter; the next token then selects a lifetime,
// a `const` or a type parameter.
Result<Node> parse_generic_param(ParseStream& s) {
  Node p(NodeKind::GenericParam);
  GULM_TRY(push_ok(p, parse_outer_attrs(s)));
  if (s.peek_lifetime()) {
    GULM_TRY(push_ok(p, parse_lifetime(s)));
    if (peek_punct_alone(s, ':')) {
      push_next(p, s);
      // `'a:` with nothing after the colon is accepted and gets no Bounds child; the same holds
      // for type parameters below.
      if (peek_bound_start(s)) GULM_TRY(push_ok(p, parse_bounds_impl(s, true)));
    }
    return p;
  }
  if (s.peek_ident("const")) {
    push_next(p, s);
    GULM_TRY(push_ok(p, parse_name(s)));
    if (!peek_punct_alone(s, ':')) return s.error_expected_token(":");
    push_next(p, s);
    GULM_TRY(push_ok(p, parse_type(s)));
    if (peek_punct_alone(s, '=')) {
      push_next(p, s);
      // A default that does not look like a const argument is read as a path and wrapped in
      // ExprPath, so for `const N: usize = M` the `M` is an expression node and not a type.
      if (peek_const_arg(s)) {
        GULM_TRY(push_ok(p, parse_const_arg(s)));
      } else {
        Node e(NodeKind::ExprPath);
        GULM_TRY(parse_qpath_into(s, PathStyle::Expr, e));
        p.push(std::move(e));
      }
    }
    return p;
  }
  const Token* t = s.peek();
  if (!t || !is_name(*t)) return s.error("expected identifier");
  push_next(p, s);
  if (peek_punct_alone(s, ':')) {
    push_next(p, s);
    if (peek_bound_start(s)) GULM_TRY(push_ok(p, parse_bounds_impl(s, true)));
  }
  // Reached with or without bounds, so `T = A` and `T: B = A` both work.
  if (peek_punct_alone(s, '=')) {
    push_next(p, s);
    GULM_TRY(push_ok(p, parse_type(s)));
  }
  return p;
}

// Appends `GenericParam,* '>'` to `out`.
Result<Unit> parse_params_rest(ParseStream& s, Node& out) {
  // The caller has already consumed `<`. An empty list and a trailing comma both end at the first
  // test. parse_for_lifetimes shares this loop with parse_generics, so `for<…>` accepts the same
  // parameters here as a generics list.
  for (;;) {
    if (s.peek_punct('>')) break;
    GULM_TRY(push_ok(out, parse_generic_param(s)));
    if (!s.peek_punct(',')) break;
    push_next(out, s);
  }
  if (!s.peek_punct('>')) return s.error_expected_token(">");
  push_next(out, s);
  return Unit{};
}

Result<Node> parse_where_predicate(ParseStream& s) {
  Node w(NodeKind::WherePredicate);
  if (s.peek_lifetime()) {
    GULM_TRY(push_ok(w, parse_lifetime(s)));
    if (!peek_punct_alone(s, ':')) return s.error_expected_token(":");
    push_next(w, s);
    if (peek_bound_start(s)) GULM_TRY(push_ok(w, parse_bounds_impl(s, true)));
    return w;
  }
  // These lifetimes belong to the whole predicate and must be taken before the type. Left in the
  // stream for `for<'a> F: Fn(&'a u8)`, they would make parse_type read `for<'a> F` as a bare
  // trait object.
  if (s.peek_ident("for") && s.peek_punct('<', 1)) GULM_TRY(push_ok(w, parse_for_lifetimes(s)));
  GULM_TRY(push_ok(w, parse_type(s)));
  if (!peek_punct_alone(s, ':')) return s.error_expected_token(":");
  push_next(w, s);
  if (peek_bound_start(s)) GULM_TRY(push_ok(w, parse_bounds_impl(s, true)));
  return w;
}

}  // namespace
}  // namespace grammar_impl

namespace grammar_impl {

Result<Node> parse_for_lifetimes(ParseStream& s) {
  Node f(NodeKind::ForLifetimes);
  if (!s.peek_ident("for")) return s.error_expected_token("for");
  push_next(f, s);
  if (!s.peek_punct('<')) return s.error_expected_token("<");
  push_next(f, s);
  GULM_TRY(parse_params_rest(s, f));
  return f;
}

}  // namespace grammar_impl

Result<Node> parse_type(ParseStream& s) { return grammar_impl::parse_type_impl(s, true); }
Result<Node> parse_type_no_bounds(ParseStream& s) { return grammar_impl::parse_type_impl(s, false); }
Result<Node> parse_bounds(ParseStream& s) { return grammar_impl::parse_bounds_impl(s, true); }

// Without a `<` this is no error: the result is a Generics node with no children and the stream
// has not moved. For `<>` the node holds the two brackets.
Result<Node> parse_generics(ParseStream& s) {
  Node g(NodeKind::Generics);
  if (!s.peek_punct('<')) return g;
  push_next(g, s);
  GULM_TRY(grammar_impl::parse_params_rest(s, g));
  return g;
}

// As with generics, a missing clause gives an empty node and consumes nothing.
Result<Node> parse_where_clause(ParseStream& s) {
  Node w(NodeKind::WhereClause);
  if (!s.peek_ident("where")) return w;
  push_next(w, s);
  for (;;) {
    const Token* t = s.peek();
    // These end the clause and stay in the stream for the caller. The test runs before each
    // predicate, so `where {` and a trailing comma, as in `where T: A, {`, are both accepted.
    if (!t || t->is_open(Delimiter::Brace) || t->is_punct(';') || t->is_punct('=')) break;
    GULM_TRY(push_ok(w, grammar_impl::parse_where_predicate(s)));
    if (!s.peek_punct(',')) break;
    push_next(w, s);
  }
  return w;
}

Result<Node> parse_type_all(const TokenBuffer& t) {
  return parse_all(t, [](ParseStream& s) { return parse_type(s); });
}

}  // namespace gulm::syntax
