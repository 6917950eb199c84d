#include "wrapper.h"

#include "transformer.h"
#include "../syntax/views/children.h"
#include "../syntax/read/grammar.h"
#include "../syntax/views/views.h"

namespace gulm::expand {

using diagnostic::Diagnostic;
using syntax::Delimiter;
using syntax::Node;
using syntax::NodeKind;
using syntax::NodeList;
using syntax::Quote;
using syntax::Span;
using syntax::Token;
using syntax::TokenBuffer;

namespace {

// The function's body block without the inner attributes at its top.
Node body_without_inner_attrs(const Node& function) {
  const Node* body = syntax::fn_body(syntax::ItemFn(function));
  if (body == nullptr) return Node::group(Delimiter::Brace);  // a declaration: `{ }`
  Node copy = *body;
  syntax::take_inner_attrs(copy);
  return copy;
}

// Where the body's value is: its tail expression, else its closing brace.
// The conversion of that value is put there, so that a value of the wrong
// type is reported on the line that makes it.
Span value_span(const Node& body) {
  // (A declaration's body is a bare `{ }` group.)
  if (body.kind == NodeKind::Block) {
    const syntax::Block block(body);
    if (const Node* tail = syntax::block_tail(block)) return syntax::node_span(*tail);
    if (const Node* braces = block.braces()) return braces->tok.span_close;
  }
  return syntax::node_span(body);
}

// The expression of a body that holds nothing else; nullptr for any other
// body.
const Node* sole_expr(const Node& body) {
  return body.kind == NodeKind::Block ? syntax::block_sole_expr(syntax::Block(body)) : nullptr;
}

// The body's sole expression, when it can stand without the body's braces:
// unless it is a block itself, carries attributes, or does not read back as
// an expression on its own (`async(x)`, which the statement reader takes
// for a call and the expression reader for the start of a closure).
const Node* unbraced_value(const Node& body) {
  const Node* expr = sole_expr(body);
  if (expr == nullptr || expr->kind == NodeKind::ExprBlock) return nullptr;
  if (!syntax::attrs_of(*expr).empty()) return nullptr;
  if (!syntax::parse_expr_all(syntax::print(*expr)).ok()) return nullptr;
  return expr;
}

// The conversion's argument is where the compiler reports a value of the
// wrong type (or one that is no result at all). A body that is one
// expression is handed over without its braces, so the report points at
// the expression. Around a body with statements the braces take the span
// of its value, so the report starts on the value's line (such a block
// never draws rustc's "unnecessary braces" warning). The braces of a body
// that is one expression and still keeps them (a block, or an expression
// with attributes) would draw it at the user's braces: they carry the
// hygiene of this expansion, which counts them as generated, though a
// report at them then moves to the attribute.
void span_braces_at_value(Node& body, const macro_input::AttrArgs& args) {
  if (args.raw) return;
  const Span at = value_span(body);
  const bool one_expr = sole_expr(body) != nullptr;
  // (A declaration's body, a bare `{ }` group, keeps its spans.)
  Node* braces = body.kind == NodeKind::Block ? syntax::Block(body).braces() : nullptr;
  if (braces == nullptr) return;
  if (one_expr) {
    braces->tok.span = braces->tok.span.in_expansion();
    braces->tok.span_open = braces->tok.span_open.in_expansion();
    braces->tok.span_close = braces->tok.span_close.in_expansion();
  } else {
    braces->tok.span = at;
    braces->tok.span_open = at;
    braces->tok.span_close = at;
  }
}

// `___mark` located at `at`. Its declaration stands at the function and
// its uses in rewind statements at the `rewind` or `peek` keyword, which can
// come from different macros; all of them carry the hygiene of this
// expansion, so that they name the same variable wherever their tokens
// were written.
Token mark_ident(Span at) { return Token::ident("___mark", at.in_expansion()); }

// `< INPUT_TYPE as ROOT :: input :: Rewind > :: rewind_to ( INPUT , ___mark ) ;`
// at the span of the argument that asked for it; nothing when it is absent.
void rewind_stmt(Quote& q, const std::optional<Span>& keyword, const InputParam& input, const TokenBuffer& root) {
  if (!keyword) return;
  const Span around = q.span();
  q.set_span(*keyword);
  const Token mark = mark_ident(*keyword);
  q.code<"< $0 as $1 :: input :: Rewind > :: rewind_to ( $2 , $3 ) ;">(input.ty, root, input.ident, mark);
  q.set_span(around);
}

// Whether the identifier `word` is one of the tokens of `n`.
bool mentions(const Node& n, std::string_view word) {
  // (Pushed rather than made from a list, as the unit's other stacks of
  // these pointers are: a vector made from a list is code of its own.)
  std::vector<const Node*> stack;
  stack.push_back(&n);
  while (!stack.empty()) {
    const Node* p = stack.back();
    stack.pop_back();
    if (p->is_ident(word)) return true;
    for (const Node& k : syntax::children(*p)) stack.push_back(&k);
  }
  return false;
}

// Whether `output` can annotate a `let` as it is: not with `impl Trait`
// anywhere in it, which only a function's return type may hold.
bool let_can_declare(const Node& output) { return !mentions(output, "impl"); }

// `output` with each `impl Trait` in it replaced by `_`, for `___res` to
// state the rest of the type: the wrapper's use of `___res` needs its
// error type before the function's return settles it.
Node let_type(const Node& output) {
  Node copy = output;
  // Pushed as named pointers, as the unit's other pushes of this type are:
  // a push of a temporary, or a vector made from a list, is code of its own.
  Node* at = &copy;
  std::vector<Node*> stack;
  stack.push_back(at);
  while (!stack.empty()) {
    Node* p = stack.back();
    stack.pop_back();
    if (p->kind == NodeKind::TypeImpl) {
      *p = infer_type(syntax::node_span(*p));
      continue;
    }
    for (Node& k : syntax::children(*p)) {
      at = &k;
      stack.push_back(at);
    }
  }
  return copy;
}

// Whether a closure can declare `output` as its return type, as the
// function does. Not a type with `impl Trait` anywhere in it, which only a
// function may return, nor a trait object or `impl` type with bounds at
// the top (`-> Result<char> +`): after a closure's `->` a type takes no
// bounds, so the bounds would start the closure's body.
bool closure_can_declare(const Node& output) {
  if (output.kind == NodeKind::TypeTraitObj || output.kind == NodeKind::TypeImpl) return false;
  return let_can_declare(output);
}

// Whether evaluating `expr` certainly never completes, as its syntax shows:
// a `return`, a `loop` with no `break` in its tokens (a `break` of an inner
// loop too keeps it from counting: the check stays simple and errs on the
// side of the conversion), or one of the standard panicking macros or the
// runtime's failing ones.
bool diverges(const Node& expr) {
  if (expr.kind == NodeKind::ExprReturn) return true;
  if (expr.kind == NodeKind::ExprLoop) return !mentions(expr, "break");
  if (expr.kind != NodeKind::ExprMacro) return false;
  const Node* mac = syntax::macro_or_expansion(syntax::ExprMacro(expr));
  if (mac == nullptr || mac->kind != NodeKind::Macro) return false;
  const std::string_view name = syntax::last_segment(syntax::Macro(*mac));
  for (std::string_view m : {"todo", "unimplemented", "panic", "unreachable", "parse_error", "parse_expected"}) {
    if (name == m) return true;
  }
  return false;
}

// Whether the body's value diverges by its syntax: its tail expression, or,
// without one, its last statement. Such a value has the never type, which
// the conversion would take as `()`; it needs no conversion and is not
// handed to it. A body that ends in a statement that completes (a value of
// type `()`) still is, and is refused there.
bool body_diverges(const Node& body) {
  if (body.kind != NodeKind::Block) return false;
  const syntax::Block block(body);
  if (const Node* tail = syntax::block_tail(block)) return diverges(syntax::StmtExpr(*tail).expr());
  const Node* last = block.stmts().back();
  return last != nullptr && last->kind == NodeKind::StmtExpr && diverges(syntax::StmtExpr(*last).expr());
}

// Whether the body ends in an expression with a `;` after it (`Ok(c);`),
// and so gives `()`, which no conversion takes. Against the closure's
// declared type the compiler reports it as it does by hand, with the help
// to remove the `;` where the value before it has that type; the
// conversion could only advise wrapping a value in `Ok`.
bool body_ends_in_semi(const Node& body) {
  if (body.kind != NodeKind::Block) return false;
  const syntax::Block block(body);
  if (syntax::block_tail(block) != nullptr) return false;
  const Node* last = block.stmts().back();
  return last != nullptr && last->kind == NodeKind::StmtExpr && syntax::StmtExpr(*last).semi() != nullptr;
}

// Appends the tokens of the new body to `q`: a brace group at the function
// span holding `inner_attrs` (when given), the wrapper's statements around
// `body`, and `___res`.
void emit_block(Quote& q, const Node& function, const Node& body, const NodeList* inner_attrs, const InputParam& input,
                const TokenBuffer& root, const macro_input::AttrArgs& args, const Node& output) {
  const Token& name = syntax::Signature(syntax::ItemFn(function).sig()).name();
  // The hidden names are used here, in the body's macros and in the
  // `switch!` expansions of those, whose tokens can each come from a
  // different macro: they all carry the hygiene of this expansion, at the
  // places where they stand for something the user wrote.
  const Token marker = parse_marker_ident(input.ident.span.in_expansion());
  const Token info = parser_info_ident(name.span.in_expansion());
  const Token name_lit = Token::literal(syntax::escape_str_literal(name.text), Span::call_site());
  const Token raw_flag = Token::ident(args.raw ? "true" : "false", Span::call_site());
  const Span fn_span = syntax::node_span(function);
  const Token mark = mark_ident(fn_span);

  const Span around = q.span();
  q.set_span(fn_span);
  q.code<"{">();
  if (inner_attrs != nullptr) {
    for (const Node& attr : *inner_attrs) q.node(attr);
  }
  q.code<
      " let ___info = $0 :: input :: ParserInfo { name : $1 , raw : $2 } ;"
      " if let Some ( ref mut ___debugger ) = $3 . options . debugger { ___debugger . on_entry ( & ___info ) ; }"
      " let mut $4 = $0 :: input :: Input :: mark ( $3 , & ___info ) ;"
      " let mut ___res">(root, name_lit, raw_flag, input.ident, mark);
  if (let_can_declare(output)) {
    q.code<": $0 =">(output);
  } else {
    q.code<": $0 =">(let_type(output));
  }
  // The marker's type is left to inference from `___mark`: written out as
  // `<INPUT as Input>::Marker`, a lifetime elided in INPUT (`Gulm<&str>`)
  // would be one of the closure's own, and Rust 1.63 (the oldest compiler
  // the crates support) cannot resolve the projection under it, so the call
  // below would not match.
  q.code<"( | $0 : & $1 :: input :: ParserInfo , $2 : & mut _ |">(info, root, marker);
  // With the closure's return type written out, every `?` and `return` in
  // the body is checked against a known type (the compiler would otherwise
  // solve each `?` conversion against a type still to be inferred, at a
  // cost that grows with the square of their number), and a `return` of the
  // wrong type is reported at the `return`.
  const bool declared = closure_can_declare(output);
  if (declared) q.code<"-> $0">(output);
  // A diverging value converts to the declared type by itself; without
  // the declaration it would fall back to `()` either way.
  if (args.raw || (declared && (body_diverges(body) || body_ends_in_semi(body)))) {
    q.code<"{ $0 } )">(body);
  } else {
    q.code<"{ use $0 :: result :: IntoResult ;">(root);
    q.set_span(value_span(body));
    const Node* unbraced = unbraced_value(body);
    q.code<"IntoResult :: into_result ( $0 )">(unbraced != nullptr ? *unbraced : body);
    q.set_span(fn_span);
    q.code<"} )">();
  }
  q.code<
      " ( & ___info , & mut $0 ) ;"
      " match ___res {"
      "  Ok ( _ ) => {">(mark);
  rewind_stmt(q, args.peek, input, root);
  q.code<
      "  } ,"
      "  Err ( ref mut ___e ) if $0 . options . stacked_context => {"
      "   let ___ctxt = $1 :: input :: Input :: context ( $0 , $2 ) ;"
      "   ___e . push_info ( ___info , ___ctxt ) ;">(input.ident, root, mark);
  rewind_stmt(q, args.rewind, input, root);
  q.code<
      "  } ,"
      "  Err ( _ ) => {">();
  rewind_stmt(q, args.rewind, input, root);
  q.code<
      "  } ,"
      " }"
      " if $0 . options . debugger . is_some ( ) {"
      "  let ___ctxt = $1 :: input :: Input :: context ( $0 , $2 ) ;"
      "  if let Some ( ref mut ___debugger ) = $0 . options . debugger {"
      "   ___debugger . on_exit ( & ___info , ___res . is_ok ( ) , ___ctxt ) ;"
      "  }"
      " }"
      " ___res"
      " }">(input.ident, root, mark);
  q.set_span(around);
}

// How deep the readers may nest on `n`: a generous bound of their nesting
// levels per level of the tree (a group, and each recursive rule that
// makes a node, counts one; no node costs more than three).
// (`flatten` inlines the walk's vector and child lookups, which -Og leaves
// as calls for every node.)
__attribute__((flatten)) size_t nesting_bound(const Node& root) {
  // Two entries a level: the next child to look at, and the end of the
  // list (pointers, whose vector the file has already).
  const syntax::Children<const Node> top = syntax::children(root);
  std::vector<const Node*> stack;
  stack.reserve(64);
  stack.push_back(top.begin());
  stack.push_back(top.end());
  size_t deepest = 1;
  while (!stack.empty()) {
    const Node* next = stack[stack.size() - 2];
    if (next == stack.back()) {
      stack.pop_back();
      stack.pop_back();
      continue;
    }
    stack[stack.size() - 2] = next + 1;
    const Node& c = *next;
    if (c.is_leaf()) continue;
    const syntax::Children<const Node> inside = syntax::children(c);
    stack.push_back(inside.begin());
    stack.push_back(inside.end());
    if (stack.size() / 2 > deepest) deepest = stack.size() / 2;
  }
  return deepest * 3;
}

// Whether the grammar certainly reads the block's tokens back as a block.
// They are the tokens of nodes that it has read already, put together as
// it reads them; what can still make it refuse them is nesting that gets
// too deep, an input named by a word that reads as the start of another
// expression, a crate prefix that is not a single name, or a body in an
// invisible group.
bool reads_back(const Node& function, const Node& body, const InputParam& input, const TokenBuffer& root) {
  if (root.size() != 1 || !root[0].is_ident()) return false;
  if (syntax::is_edition_keyword(input.ident.text)) return false;
  if (body.kind != NodeKind::Block || syntax::Block(body).braces() == nullptr) return false;
  // The wrapper puts the function's body (which is part of `function`) and
  // types about twenty levels deeper than the function has them.
  const int limit = syntax::depth_limit();
  return limit > 64 && nesting_bound(function) < size_t(limit - 64);
}

// The error of a new body that does not read back: one level too many
// for the readers at the deepest token, else a fault of this code's, at
// the function.
Diagnostic read_back_error(const Node& function, const syntax::ParseError& e) {
  if (e.message() == "nesting too deep") return Diagnostic::error(e.span(), "nesting too deep");
  return Diagnostic::error(syntax::node_span(function), "bad function: " + e.message());
}

}  // namespace

macro_input::DResult<Node> wrapping_fn_block(const Node& function, TokenBuffer crate_prefix,
                                             const macro_input::AttrArgs& args, const Node& output) {
  GULM_TRY_ASSIGN(InputParam input, extract_input_ident_ty(function));
  Node body = body_without_inner_attrs(function);
  span_braces_at_value(body, args);
  Quote q;
  emit_block(q, function, body, nullptr, input, crate_prefix, args, output);
  syntax::Result<Node> block = syntax::parse_block_all(q.take());
  if (!block.ok()) {
    return read_back_error(function, block.error());
  }
  return std::move(block).value();
}

macro_input::DResult<syntax::Unit> append_wrapped_body(Quote& out, const Node& function, Node& body,
                                                       const NodeList& inner_attrs, const InputParam& input,
                                                       const TokenBuffer& crate_prefix,
                                                       const macro_input::AttrArgs& args, const Node& output) {
  span_braces_at_value(body, args);
  if (!reads_back(function, body, input, crate_prefix)) {
    // Read the block back as `wrapping_fn_block` does, for its error.
    Quote q;
    emit_block(q, function, body, nullptr, input, crate_prefix, args, output);
    syntax::Result<Node> block = syntax::parse_block_all(q.take());
    if (!block.ok()) {
      return read_back_error(function, block.error());
    }
  }
  emit_block(out, function, body, &inner_attrs, input, crate_prefix, args, output);
  return syntax::Unit{};
}

}  // namespace gulm::expand
