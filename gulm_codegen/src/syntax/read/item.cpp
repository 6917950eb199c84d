// Items, function signatures, files, and the accessors of their nodes.

#include "grammar.h"
#include "internal.h"

namespace gulm::syntax {

namespace grammar_impl {
namespace {

// Appends the `;` to `out`, so that the node keeps the token. At anything else the error is
// returned and `out` stays without it, which makes this the usual last step of an item reader.
Result<Unit> expect_semi(ParseStream& s, Node& out) {
  if (!s.peek_punct(';')) return s.error_expected_token(";");
  push_next(out, s);
  return Unit{};
}

// Appends the node of a successful result unless it has no children, or
// gives the error on.
Result<Unit> push_nonempty_ok(Node& out, Result<Node>&& r) {
  // The error goes on before the result is dereferenced.
  if (!r.ok()) return std::move(r).error();
  // An absent optional part arrives as a node without children, and dropping it means that a
  // child's index depends on what was written: `fn f() {}` gives a Signature of three children
  // (`fn`, the name, the parameter group), while `fn f<T>() {}` has its Generics at index 2.
  if (!r->kids.empty()) out.push(std::move(r).value());
  return Unit{};
}

// Appends inner attributes and items up to the end of `c`.
Result<Unit> parse_items_into(ParseStream& c, Node& g) {
  // Inner attributes are read once, ahead of the first item. The loop below ends only at the end
  // of `c` or on an error, so parse_item has to consume something whenever it succeeds.
  GULM_TRY(push_ok(g, parse_inner_attrs(c)));
  while (!c.is_empty()) GULM_TRY(push_ok(g, parse_item(c)));
  return Unit{};
}

// The braced body shared by impls, traits, modules and extern blocks. One item reader serves them
// all, so a method becomes an ItemFn just as a free function does.
Result<Node> parse_item_block(ParseStream& s) { return read_group(s, Delimiter::Brace, parse_items_into); }

// --- functions ----------------------------------------------------------------

// Whether a receiver starts here: `self`, `mut self`, `&self`, `&mut self`,
// `&'a self`, `&'a mut self` (each possibly typed).
bool peek_receiver(const ParseStream& s) {
  // `i` counts the trees before `self`. For `&mut self` it goes from 0 to 1 at the `&`, stays
  // there as no lifetime follows, and becomes 2 after `mut`, where `self` is then looked for.
  size_t i = 0;
  if (s.peek_punct('&', 0)) {
    i = 1 + s.lifetime_trees(1);
  }
  if (s.peek_ident("mut", i)) ++i;
  // `self` followed by `::` starts a path such as `self::T`, which is a type and not a receiver.
  return s.peek_ident("self", i) && !peek_path_sep_at(s, i + 1);
}

// Call only after peek_receiver has said yes: the `self` is appended without a test.
Result<Node> parse_receiver(ParseStream& s) {
  Node r(NodeKind::Receiver);
  if (s.peek_punct('&')) {
    push_next(r, s);
    if (s.peek_lifetime()) GULM_TRY(push_ok(r, parse_lifetime(s)));
  }
  if (s.peek_ident("mut")) push_next(r, s);
  push_next(r, s);  // self
  // The type is optional, as in `self: Box<Self>`; without a lone `:` the receiver ends at `self`.
  if (peek_punct_alone(s, ':')) {
    push_next(r, s);
    GULM_TRY(push_ok(r, parse_type(s)));
  }
  return r;
}

// Tries the forms from the most to the least recognisable: a bare `...`, a receiver, `pattern:
// type`, and last a type alone. The attributes come first and belong to the FnArg in each case.
Result<Node> parse_fn_arg(ParseStream& s) {
  Node a(NodeKind::FnArg);
  GULM_TRY(push_ok(a, parse_outer_attrs(s)));
  // The operator is three punctuation tokens, and each becomes a child of its own.
  if (s.peek_op("...")) {
    for (int i = 0; i < 3; ++i) push_next(a, s);
    return a;
  }
  if (peek_receiver(s)) {
    GULM_TRY(push_ok(a, parse_receiver(s)));
    return a;
  }
  {
    // A lone type such as `u8` in `fn f(u8);` also reads as a pattern, and only the `:` after it
    // tells the two apart. The pattern is therefore read on a fork; if no `:` follows, the fork is
    // dropped and parse_type below starts again from the same token.
    Speculation trial(s);
    ParseStream& f = trial.stream();
    Result<Node> pat = parse_pat_single(f);
    if (pat.ok() && trial.clean() && peek_punct_alone(f, ':')) {
      // After this `s` stands at the `:`, so the rest is read from `s` and no longer from the
      // fork.
      trial.commit();
      Node pt(NodeKind::PatType);
      pt.kids.reserve(3);
      pt.push(std::move(pat).value());
      push_next(pt, s);
      // A named variadic parameter, `args: ...`, has the three dots in place of its type.
      if (s.peek_op("...")) {
        for (int i = 0; i < 3; ++i) push_next(pt, s);
      } else {
        GULM_TRY(push_ok(pt, parse_type(s)));
      }
      a.push(std::move(pt));
      return a;
    }
  }
  // A parameter without a pattern (trait methods of the 2015 edition).
  GULM_TRY(push_ok(a, parse_type(s)));
  return a;
}

Result<Node> parse_fn_params(ParseStream& s) {
  return read_group(s, Delimiter::Parenthesis, [](ParseStream& c, Node& g) -> Result<Unit> {
    // The commas are children of the group beside the arguments: `(a: A, b: B)` holds FnArg, `,`,
    // FnArg. Code that looks for the n-th parameter has to go by kind, not by index.
    GULM_TRY(parse_separated(c, g, parse_fn_arg));
    return Unit{};
  });
}

// Reads the qualifiers in one fixed order. peek_fn_after accepts the same words in the same order
// and decides what is sent here, so a qualifier added to one has to be added to the other.
Result<Node> parse_signature(ParseStream& s) {
  Node sig(NodeKind::Signature);
  sig.kids.reserve(8);
  if (s.peek_ident("const")) push_next(sig, s);
  if (s.peek_ident("async")) push_next(sig, s);
  if (s.peek_ident("unsafe") || s.peek_ident("safe")) push_next(sig, s);
  if (s.peek_ident("extern")) GULM_TRY(push_ok(sig, parse_abi(s)));
  if (!s.peek_ident("fn")) return s.error_expected_token("fn");
  push_next(sig, s);
  GULM_TRY(push_ok(sig, parse_name(s)));
  GULM_TRY(push_nonempty_ok(sig, parse_generics(s)));
  GULM_TRY(push_ok(sig, parse_fn_params(s)));
  // `->` is two tokens, hence the two pushes before the return type.
  if (s.peek_op("->")) {
    push_next(sig, s);
    push_next(sig, s);
    GULM_TRY(push_ok(sig, parse_type(s)));
  }
  GULM_TRY(push_nonempty_ok(sig, parse_where_clause(s)));
  return sig;
}

// Takes `;` or a body for any function, as it isn't told whether it stands in a trait, an extern
// block or a module.
Result<Unit> parse_fn_rest(ParseStream& s, Node& f) {
  GULM_TRY(push_ok(f, parse_signature(s)));
  if (s.peek_punct(';')) {
    push_next(f, s);
  } else if (s.peek_group(Delimiter::None)) {
    // A `$body:block` fragment.
    GULM_TRY(push_ok(f, read_group(s, Delimiter::None, [](ParseStream& c, Node& g) -> Result<Unit> {
                       // The Block stays wrapped in its invisible group, so a body from a fragment
                       // lies one level deeper than a written one.
                       GULM_TRY(push_ok(g, parse_block(c)));
                       return Unit{};
                     })));
  } else if (s.peek_group(Delimiter::Brace)) {
    GULM_TRY(push_ok(f, parse_block(s)));
  } else {
    return s.error("expected `;` or `{`");
  }
  return Unit{};
}

// --- structs, enums, unions -----------------------------------------------------

Result<Node> parse_field(ParseStream& s, bool named) {
  Node f(NodeKind::Field);
  GULM_TRY(push_ok(f, parse_outer_attrs(s)));
  GULM_TRY(push_nonempty_ok(f, parse_vis(s)));
  if (named) {
    const Token* t = s.peek();
    if (!t || !(is_name(*t) || t->text == "_")) return s.error("expected identifier");
    push_next(f, s);
    // A lone `:` is asked for, so `a::B` inside braces is an error here and not a field `a`.
    if (!peek_punct_alone(s, ':')) return s.error_expected_token(":");
    push_next(f, s);
  }
  GULM_TRY(push_ok(f, parse_type(s)));
  return f;
}

// The caller must have seen `{` or `(`: whatever is not a brace group is read as parentheses. The
// delimiter decides whether fields have names, and the Fields node holds the group as its single
// child.
Result<Node> parse_fields(ParseStream& s) {
  const bool named = s.peek_group(Delimiter::Brace);
  Node fs(NodeKind::Fields);
  GULM_TRY(push_ok(fs, read_group(s, named ? Delimiter::Brace : Delimiter::Parenthesis,
                                  [named](ParseStream& c, Node& g) -> Result<Unit> {
                                    GULM_TRY(parse_separated(
                                        c, g, [named](ParseStream& f) { return parse_field(f, named); }));
                                    return Unit{};
                                  })));
  return fs;
}

Result<Unit> parse_struct_rest(ParseStream& s, Node& it) {
  push_next(it, s);  // struct
  GULM_TRY(push_ok(it, parse_name(s)));
  GULM_TRY(push_nonempty_ok(it, parse_generics(s)));
  // The clause stands here for `struct S<T> where T: A { … }`. A tuple struct has it after the
  // fields, `struct S<T>(T) where T: A;`, and so tries again below.
  GULM_TRY(push_nonempty_ok(it, parse_where_clause(s)));
  if (s.peek_punct(';')) {
    push_next(it, s);
    return Unit{};
  }
  if (s.peek_group(Delimiter::Parenthesis)) {
    GULM_TRY(push_ok(it, parse_fields(s)));
    GULM_TRY(push_nonempty_ok(it, parse_where_clause(s)));
    // Tuple structs need the closing `;`, while a struct with braces ends at its group.
    return expect_semi(s, it);
  }
  if (s.peek_group(Delimiter::Brace)) {
    GULM_TRY(push_ok(it, parse_fields(s)));
    return Unit{};
  }
  return s.error("expected `where`, `{`, `(`, or `;` after struct name");
}

Result<Node> parse_variant(ParseStream& s) {
  Node v(NodeKind::Variant);
  GULM_TRY(push_ok(v, parse_outer_attrs(s)));
  GULM_TRY(push_nonempty_ok(v, parse_vis(s)));
  GULM_TRY(push_ok(v, parse_name(s)));
  if (s.peek_group(Delimiter::Brace) || s.peek_group(Delimiter::Parenthesis)) {
    GULM_TRY(push_ok(v, parse_fields(s)));
  }
  // The discriminant is tried after the fields, so `A = 1` and `A(u8) = 1` are both read.
  if (peek_punct_alone(s, '=')) {
    push_next(v, s);
    GULM_TRY(push_ok(v, parse_expr(s)));
  }
  return v;
}

Result<Unit> parse_enum_rest(ParseStream& s, Node& it) {
  push_next(it, s);  // enum
  GULM_TRY(push_ok(it, parse_name(s)));
  GULM_TRY(push_nonempty_ok(it, parse_generics(s)));
  GULM_TRY(push_nonempty_ok(it, parse_where_clause(s)));
  // The variants lie directly in the brace group, with no Fields node around them as structs have.
  GULM_TRY(push_ok(it, read_group(s, Delimiter::Brace, [](ParseStream& c, Node& g) -> Result<Unit> {
                     GULM_TRY(parse_separated(c, g, parse_variant));
                     return Unit{};
                   })));
  return Unit{};
}

Result<Unit> parse_union_rest(ParseStream& s, Node& it) {
  push_next(it, s);  // union
  GULM_TRY(push_ok(it, parse_name(s)));
  GULM_TRY(push_nonempty_ok(it, parse_generics(s)));
  GULM_TRY(push_nonempty_ok(it, parse_where_clause(s)));
  // parse_fields would accept parentheses as well, so the braces are insisted on first.
  if (!s.peek_group(Delimiter::Brace)) return s.error("expected curly braces");
  GULM_TRY(push_ok(it, parse_fields(s)));
  return Unit{};
}

// --- traits and impls -----------------------------------------------------------

// Whether the `<` after `impl` opens generic parameters rather than a
// qualified self type (`impl <T as A>::B {}`).
bool peek_impl_generics(const ParseStream& s) {
  if (!s.peek_punct('<')) return false;
  const Token* t = s.peek(1);
  if (!t) return false;
  // An empty list, an attribute or a lifetime can only begin parameters.
  if (t->is_punct('>') || t->is_punct('#') || s.lifetime_trees(1)) return true;
  if (t->is_ident("const")) return true;
  if (t->kind != TokenKind::Ident) return false;
  const Token* u = s.peek(2);
  // A name opens parameters when `>`, `,`, `=` or a single `:` follows. In `impl <T as A>::B {}`
  // the token after `T` is `as`, and in `impl <m::T as A>::B {}` it starts a `::`, so both are
  // left to parse_type as a qualified type.
  return u &&
         (u->is_punct('>') || u->is_punct(',') || u->is_punct('=') || (u->is_punct(':') && !peek_path_sep_at(s, 2)));
}

// Everything of an impl before its body.
Result<Unit> parse_impl_header(ParseStream& s, Node& it) {
  push_next(it, s);  // impl
  if (peek_impl_generics(s)) GULM_TRY(push_ok(it, parse_generics(s)));
  if (s.peek_ident("const")) push_next(it, s);
  // `!` negates the trait, unless it is the never type itself (`impl ! {}`).
  if (s.peek_punct('!')) {
    const Token* after = s.peek(1);
    if (after && !after->is_open(Delimiter::Brace) && !after->is_ident("where")) push_next(it, s);
  }
  // Whether this names the trait or the self type shows only at a following `for`, so it is read
  // as a type in both cases and sorted out afterwards.
  GULM_TRY_ASSIGN(Node ty, parse_type(s));
  if (s.peek_ident("for")) {
    // The type read first names the trait.
    if (ty.kind == NodeKind::TypePath && ty.kids.size() == 1) {
      // A TypePath with one child is a plain path without QSelf. Its Path is taken out, so in
      // `impl Clone for S` the trait is stored as a Path and `S` as a type.
      it.push(std::move(ty.kids[0]));
    } else {
      it.push(std::move(ty));
    }
    push_next(it, s);
    GULM_TRY(push_ok(it, parse_type(s)));
  } else {
    it.push(std::move(ty));
  }
  GULM_TRY(push_nonempty_ok(it, parse_where_clause(s)));
  return Unit{};
}

Result<Unit> parse_impl_rest(ParseStream& s, Node& it) {
  GULM_TRY(parse_impl_header(s, it));
  return push_ok(it, parse_item_block(s));
}

// Everything of a trait or trait alias after `trait`; true when a body
// follows.
Result<bool> parse_trait_header(ParseStream& s, Node& it) {
  push_next(it, s);  // trait
  GULM_TRY(push_ok(it, parse_name(s)));
  GULM_TRY(push_nonempty_ok(it, parse_generics(s)));
  if (peek_punct_alone(s, '=')) {
    // parse_item_kind has already set ItemTrait, as it can't see the `=` from the keyword; the
    // kind is corrected here.
    it.kind = NodeKind::ItemTraitAlias;
    push_next(it, s);
    // The bounds may be left out, as in `trait A = ;`, so the bound reader is called only where
    // one starts.
    if (peek_bound_start(s)) GULM_TRY(push_ok(it, parse_bounds_impl(s, true)));
    GULM_TRY(push_nonempty_ok(it, parse_where_clause(s)));
    GULM_TRY(expect_semi(s, it));
    // The alias has ended with its `;`, so the caller must not look for a body.
    return false;
  }
  if (peek_punct_alone(s, ':')) {
    push_next(it, s);
    if (peek_bound_start(s)) GULM_TRY(push_ok(it, parse_bounds_impl(s, true)));
  }
  GULM_TRY(push_nonempty_ok(it, parse_where_clause(s)));
  return true;
}

Result<Unit> parse_trait_rest(ParseStream& s, Node& it) {
  Result<bool> body = parse_trait_header(s, it);
  if (!body.ok()) return std::move(body).error();
  // Two answers come in one result: a failure was dealt with above, and a false value means a
  // finished alias, not an error.
  if (!*body) return Unit{};
  return push_ok(it, parse_item_block(s));
}

// --- other items ------------------------------------------------------------------

Result<Unit> parse_type_alias_rest(ParseStream& s, Node& it) {
  push_next(it, s);  // type
  GULM_TRY(push_ok(it, parse_name(s)));
  GULM_TRY(push_nonempty_ok(it, parse_generics(s)));
  if (peek_punct_alone(s, ':')) {
    push_next(it, s);
    if (peek_bound_start(s)) GULM_TRY(push_ok(it, parse_bounds_impl(s, true)));
  }
  // A `where` may stand on either side of the `=`, so it is tried here and once more before the
  // `;`. Each one written becomes a WhereClause child, and there can be two.
  GULM_TRY(push_nonempty_ok(it, parse_where_clause(s)));
  if (peek_punct_alone(s, '=')) {
    push_next(it, s);
    GULM_TRY(push_ok(it, parse_type(s)));
  }
  GULM_TRY(push_nonempty_ok(it, parse_where_clause(s)));
  return expect_semi(s, it);
}

Result<Unit> parse_const_rest(ParseStream& s, Node& it) {
  push_next(it, s);  // const
  const Token* t = s.peek();
  // `_` is the name of an unnamed constant, `const _: T = …;`.
  if (t && t->is_ident("_")) {
    push_next(it, s);
  } else {
    GULM_TRY(push_ok(it, parse_name(s)));
  }
  GULM_TRY(push_nonempty_ok(it, parse_generics(s)));
  if (!peek_punct_alone(s, ':')) return s.error_expected_token(":");
  push_next(it, s);
  GULM_TRY(push_ok(it, parse_type(s)));
  // The value is optional, since a trait may declare `const N: usize;`.
  if (peek_punct_alone(s, '=')) {
    push_next(it, s);
    GULM_TRY(push_ok(it, parse_expr(s)));
  }
  GULM_TRY(push_nonempty_ok(it, parse_where_clause(s)));
  return expect_semi(s, it);
}

Result<Unit> parse_static_rest(ParseStream& s, Node& it) {
  // The qualifier is still unread here: for statics parse_item_kind leaves it in place, unlike for
  // `unsafe impl`, `unsafe trait` and `unsafe mod`.
  if (s.peek_ident("safe") || s.peek_ident("unsafe")) push_next(it, s);
  push_next(it, s);  // static
  if (s.peek_ident("mut")) push_next(it, s);
  GULM_TRY(push_ok(it, parse_name(s)));
  if (!peek_punct_alone(s, ':')) return s.error_expected_token(":");
  push_next(it, s);
  GULM_TRY(push_ok(it, parse_type(s)));
  // A static without a value is a declaration, as in an extern block.
  if (peek_punct_alone(s, '=')) {
    push_next(it, s);
    GULM_TRY(push_ok(it, parse_expr(s)));
  }
  return expect_semi(s, it);
}

Result<Unit> parse_use_rest(ParseStream& s, Node& it) {
  push_next(it, s);  // use
  // The tree is kept as it was written and not taken apart: `use a::{b, c};` gives `a`, `:`, `:`
  // and one brace group. Whole trees are taken, so only a `;` outside groups ends it.
  Node tree(NodeKind::UseTree);
  while (!s.is_empty() && !s.peek_punct(';')) tree.push(s.next_tree());
  if (tree.kids.empty()) return s.error("expected identifier");
  it.push(std::move(tree));
  return expect_semi(s, it);
}

Result<Unit> parse_extern_crate_rest(ParseStream& s, Node& it) {
  push_next(it, s);  // extern
  push_next(it, s);  // crate
  // Any identifier will do, keywords included, because `extern crate self as a;` is valid.
  GULM_TRY(push_ok(it, s.parse_any_ident()));
  if (s.peek_ident("as")) {
    push_next(it, s);
    GULM_TRY(push_ok(it, s.parse_any_ident()));
  }
  return expect_semi(s, it);
}

Result<Unit> parse_mod_rest(ParseStream& s, Node& it) {
  push_next(it, s);  // mod
  GULM_TRY(push_ok(it, parse_name(s)));
  if (s.peek_punct(';')) {
    push_next(it, s);
    return Unit{};
  }
  // Inner attributes of the module land inside the body group, not among the outer ones at the
  // front of the item.
  return push_ok(it, parse_item_block(s));
}

// `macro_rules! name { … }`, `path! ( … );`, `path! { … }`.
Result<Unit> parse_item_macro(ParseStream& s, Node& it) {
  GULM_TRY_ASSIGN(Node path, parse_path(s, PathStyle::Mod));
  // This is the last form parse_item_kind tries, so a path without `!` is no item at all, and the
  // message says so.
  if (!s.peek_punct('!')) return s.error("expected item");
  Node m(NodeKind::Macro);
  m.kids.reserve(4);
  m.push(std::move(path));
  push_next(m, s);  // !
  if (s.peek_ident()) {
    // The name of `macro_rules! name`.
    push_next(m, s);
  }
  const Token* g = s.peek();
  // A group without visible delimiters can't hold a macro's arguments, and neither can a single
  // token.
  if (!g || g->kind != TokenKind::Open || g->delim == Delimiter::None) {
    return s.error("expected one of `(`, `[`, or `{`");
  }
  const bool braces = g->delim == Delimiter::Brace;
  m.push(s.next_tree());
  it.push(std::move(m));
  // The `;` goes to the item and not to the Macro node. It is required after `m!(…)` and `m![…]`,
  // and optional but kept after `m! { … }`.
  if (s.peek_punct(';')) {
    push_next(it, s);
  } else if (!braces) {
    return s.error_expected_token(";");
  }
  return Unit{};
}

// `macro name(…) { … }` or `macro name { … }`, kept as tokens.
Result<Unit> parse_macro2(ParseStream& s, Node& it) {
  push_next(it, s);  // macro
  GULM_TRY(push_ok(it, parse_name(s)));
  // The parameter list is optional, and like the body it is taken as one tree without a look
  // inside.
  if (s.peek_group(Delimiter::Parenthesis)) it.push(s.next_tree());
  if (!s.peek_group(Delimiter::Brace)) return s.error("expected curly braces");
  it.push(s.next_tree());
  return Unit{};
}

Result<Unit> parse_foreign_mod_rest(ParseStream& s, Node& it) {
  if (s.peek_ident("unsafe")) push_next(it, s);
  GULM_TRY(push_ok(it, parse_abi(s)));
  return push_ok(it, parse_item_block(s));
}

Result<Unit> parse_item_group_rest(ParseStream& s, Node& it) {
  return push_ok(it, read_group(s, Delimiter::None, parse_items_into));
}

// Whether the invisible group at the current position holds a visibility
// rather than items.
bool none_group_is_vis(const ParseStream& s) {
  // group_content reads the current token without a test, so the caller must know that a group
  // stands here. An empty group counts as a visibility: it is what an empty `$v:vis` leaves.
  auto [first, last] = group_content(s);
  if (first == last) return true;
  // `crate` counts only when no `:` follows, so that `crate::m! {}` is still read as an item.
  return first->is_ident("pub") || (first->is_ident("crate") && (first + 1 == last || !first[1].is_punct(':')));
}

// The keywords of a function's qualifiers, from tree `i`: true when `fn`
// follows them.
bool peek_fn_after(const ParseStream& s, size_t i) {
  // Nothing is consumed; `i` just steps over what is present. For `unsafe extern "C" fn` it goes
  // 1, 2, 3 and finds `fn` at 3, while `unsafe extern "C" { … }` has a group there and gives
  // false.
  if (s.peek_ident("const", i)) ++i;
  if (s.peek_ident("async", i)) ++i;
  if (s.peek_ident("unsafe", i) || s.peek_ident("safe", i)) ++i;
  if (s.peek_ident("extern", i)) {
    ++i;
    const Token* t = s.peek(i);
    if (t && t->kind == TokenKind::Literal) ++i;
  }
  return s.peek_ident("fn", i);
}

}  // namespace
}  // namespace grammar_impl

namespace grammar_impl {

bool peek_macro_bang_at(const ParseStream& s, size_t n) {
  const Token* b = s.peek(n);
  if (!b || !b->is_punct('!')) return false;
  const Token* g = s.peek(n + 1);
  // The group test keeps `a != b` from looking like a macro call, as an `=` follows the `!` there.
  return g && g->kind == TokenKind::Open && g->delim != Delimiter::None;
}

bool peek_macro_bang(const ParseStream& s) { return peek_macro_bang_at(s, 0); }

// Takes the `!` and the group without a test, so peek_macro_bang must have held first. A `;` after
// the call is left to the caller.
Result<Node> parse_macro_after_path(ParseStream& s, Node path) {
  Node m(NodeKind::Macro);
  m.kids.reserve(3);
  m.push(std::move(path));
  push_next(m, s);  // !
  m.push(s.next_tree());
  return m;
}

}  // namespace grammar_impl

namespace grammar_impl {
namespace {

// Reads the item after its attributes and visibility into `it`, setting
// its kind.
Result<Unit> parse_item_kind(ParseStream& s, Node& it) {
  // Both words are empty where no identifier stands, which makes the comparisons below false. They
  // are taken once and don't follow the stream.
  std::string_view w0 = word_at(s, 0);
  std::string_view w1 = word_at(s, 1);
  // `default` of specialised impl items, only before what it can qualify.
  if (w0 == "default" && (w1 == "fn" || w1 == "const" || w1 == "async" || w1 == "unsafe" || w1 == "extern" ||
                          w1 == "type" || w1 == "impl" || w1 == "safe")) {
    push_next(it, s);
    // With `default` consumed the words move up by one: `default unsafe impl` goes on as `unsafe`,
    // `impl`. In `default! {}` the second word is empty, so `default` stays unread and becomes a
    // macro path.
    w0 = w1;
    w1 = word_at(s, 1);
  }
  // Functions are tested first because they share their leading words with other items: past this
  // point `const` means a constant, and `extern` a crate or a block.
  if (peek_fn_after(s, 0)) {
    it.kind = NodeKind::ItemFn;
    return parse_fn_rest(s, it);
  }
  if (w0 == "const") {
    it.kind = NodeKind::ItemConst;
    return parse_const_rest(s, it);
  }
  if (w0 == "static" || ((w0 == "unsafe" || w0 == "safe") && w1 == "static")) {
    it.kind = NodeKind::ItemStatic;
    return parse_static_rest(s, it);
  }
  if (w0 == "unsafe") {
    if (w1 == "impl") {
      it.kind = NodeKind::ItemImpl;
      push_next(it, s);
      return parse_impl_rest(s, it);
    }
    if (w1 == "trait" || (w1 == "auto" && s.peek_ident("trait", 2))) {
      it.kind = NodeKind::ItemTrait;
      // `unsafe` is consumed here, and `auto` after it, because parse_trait_rest takes its first
      // token to be `trait`.
      push_next(it, s);
      if (s.peek_ident("auto")) push_next(it, s);
      return parse_trait_rest(s, it);
    }
    if (w1 == "mod") {
      it.kind = NodeKind::ItemMod;
      push_next(it, s);
      return parse_mod_rest(s, it);
    }
    if (w1 == "extern") {
      // The `unsafe` stays unread, as parse_foreign_mod_rest appends it itself.
      it.kind = NodeKind::ItemForeignMod;
      return parse_foreign_mod_rest(s, it);
    }
    return s.error("expected item");
  }
  if (w0 == "extern") {
    if (w1 == "crate") {
      it.kind = NodeKind::ItemExternCrate;
      return parse_extern_crate_rest(s, it);
    }
    it.kind = NodeKind::ItemForeignMod;
    return parse_foreign_mod_rest(s, it);
  }
  if (w0 == "impl") {
    it.kind = NodeKind::ItemImpl;
    return parse_impl_rest(s, it);
  }
  if (w0 == "trait" || (w0 == "auto" && w1 == "trait")) {
    it.kind = NodeKind::ItemTrait;
    if (w0 == "auto") push_next(it, s);
    return parse_trait_rest(s, it);
  }
  if (w0 == "mod") {
    it.kind = NodeKind::ItemMod;
    return parse_mod_rest(s, it);
  }
  if (w0 == "struct") {
    it.kind = NodeKind::ItemStruct;
    return parse_struct_rest(s, it);
  }
  if (w0 == "enum") {
    it.kind = NodeKind::ItemEnum;
    return parse_enum_rest(s, it);
  }
  // `union` is a keyword only in front of a name. Otherwise, as in `union! { … }`, it is an
  // ordinary identifier and reaches the macro case below; `macro` is treated the same way.
  if (w0 == "union" && is_ident_at(s, 1)) {
    it.kind = NodeKind::ItemUnion;
    return parse_union_rest(s, it);
  }
  if (w0 == "type") {
    it.kind = NodeKind::ItemType;
    return parse_type_alias_rest(s, it);
  }
  if (w0 == "use") {
    it.kind = NodeKind::ItemUse;
    return parse_use_rest(s, it);
  }
  if (w0 == "macro" && is_ident_at(s, 1)) {
    it.kind = NodeKind::ItemVerbatim;
    return parse_macro2(s, it);
  }
  const Token* t = s.peek();
  // Has to stay last: words such as `union`, `auto` and `default` are names too, and would be
  // taken for macro paths if this came earlier.
  if (t && (is_path_ident(*t) || peek_path_sep(s))) {
    it.kind = NodeKind::ItemMacro;
    return parse_item_macro(s, it);
  }
  return s.error("expected item");
}

// Reads visibility and the rest of the item into `it`.
Result<Unit> parse_item_body(ParseStream& s, Node& it) {
  // An invisible group at the start holds either whole items or just the visibility. The second
  // kind is left in place for parse_vis, and the item goes on after it.
  if (s.peek_group(Delimiter::None) && !none_group_is_vis(s)) {
    it.kind = NodeKind::ItemGroup;
    return parse_item_group_rest(s, it);
  }
  GULM_TRY(push_nonempty_ok(it, parse_vis(s)));
  return parse_item_kind(s, it);
}

}  // namespace
}  // namespace grammar_impl

namespace grammar_impl {

Result<Node> parse_item_after_attrs(ParseStream& s, NodeList attrs) {
  // The kind is not known yet; parse_item_body and the readers below it set it. The attributes go
  // in first, so they are the leading children of each item.
  Node it;
  it.kids.reserve(attrs.size() + 8);
  push_all(it, std::move(attrs));
  GULM_TRY(parse_item_body(s, it));
  return it;
}

}  // namespace grammar_impl

Result<Node> parse_item(ParseStream& s) {
  // Nested bodies come back here through parse_items_into, once per level, so the depth is checked
  // at this point. parse_item_after_attrs takes no guard of its own.
  NestGuard guard(s);
  if (!guard.ok()) return guard.error();
  GULM_TRY_ASSIGN(NodeList attrs, parse_outer_attrs(s));
  return grammar_impl::parse_item_after_attrs(s, std::move(attrs));
}

Result<Node> parse_file(ParseStream& s) {
  Node f(NodeKind::File);
  // Attributes and items become direct children of the File, whereas those of a module lie in its
  // brace group.
  GULM_TRY(grammar_impl::parse_items_into(s, f));
  return f;
}

Result<Node> parse_item_all(const TokenBuffer& t) {
  return parse_all(t, [](ParseStream& s) { return parse_item(s); });
}

Result<Node> parse_file_all(const TokenBuffer& t) {
  return parse_all(t, [](ParseStream& s) { return parse_file(s); });
}

}  // namespace gulm::syntax
