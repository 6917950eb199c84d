// Helpers shared by the grammar readers and by no other code: token
// predicates, separated lists, speculation, the internal entry points of the
// type, path and pattern readers, and the internals shared by the
// expression and statement readers. (What other code builds with is in
// build.h.)
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "../tree/error.h"
#include "build.h"
#include "grammar.h"
#include "../tree/node.h"
#include "../tree/stream.h"

namespace gulm::syntax::grammar_impl {

// --- token predicates --------------------------------------------------------

// An identifier that can begin a path segment: any name, the path keywords
// `self`, `Self`, `super`, `crate`, and `$crate` of macro output.
inline bool is_path_ident(const Token& t) {
  if (t.kind != TokenKind::Ident) return false;
  if (!t.text.is_keyword()) return !t.text.empty();
  const std::string_view w = t.text;
  return w == "self" || w == "super" || w == "Self" || w == "crate" || is_edition_keyword(w);
}

// An identifier usable as a name (of an item, a binding, a field …).
inline bool is_name(const Token& t) {
  return t.kind == TokenKind::Ident && (!t.text.is_keyword() || is_edition_keyword(t.text));
}

// Reads a name (see is_name); "expected identifier" or "expected
// identifier, found keyword `w`" otherwise.
inline Result<Token> parse_name(ParseStream& s) {
  const Token* t = s.peek();
  if (t && is_name(*t)) return s.next();
  return s.parse_ident();  // for its message
}

inline bool is_ident_at(const ParseStream& s, size_t n) {
  const Token* t = s.peek(n);
  return t && t->kind == TokenKind::Ident;
}

// The word at tree `n` ahead, or "" when that is not an identifier.
inline std::string_view word_at(const ParseStream& s, size_t n = 0) {
  const Token* t = s.peek(n);
  return t && t->kind == TokenKind::Ident ? std::string_view(t->text) : std::string_view();
}

// `::` at the current position.
inline bool peek_path_sep(const ParseStream& s) { return s.peek_op("::"); }

// `c` at tree `n` ahead, and not the first character of a longer operator
// with `=` or itself (`=` but not `==` or `=>`, `:` but not `::`, `!` but
// not `!=`, `|` but not `||`).
inline bool peek_punct_alone_ahead(const ParseStream& s, size_t n, char c) {
  const Token* t = s.peek(n);
  if (!t || !t->is_punct(c)) return false;
  if (!t->joint()) return true;
  const Token* u = s.peek(n + 1);
  if (!u || u->kind != TokenKind::Punct) return true;
  return !(u->ch == '=' || u->ch == c || (c == '=' && u->ch == '>'));
}

// The same at the current position.
inline bool peek_punct_alone(const ParseStream& s, char c) { return peek_punct_alone_ahead(s, 0, c); }

// The content of the group at the current position: [first, last).
inline std::pair<const Token*, const Token*> group_content(const ParseStream& s) {
  const Token* t = s.peek();
  return {t + 1, s.tokens() + t->match};
}

// What a separated list held: its items, and the commas between and after
// them.
struct Separated {
  size_t items = 0;
  size_t commas = 0;
};

// Reads `item (',' item)* [',']` up to the end of `c`, a group's content,
// appending the items and the commas to `g`; `item(c)` reads one item, a
// Result of a Node. "expected `,`" when anything else follows an item.
template <class F>
Result<Separated> parse_separated(ParseStream& c, Node& g, F&& item) {
  Separated n;
  GULM_TRY(read_separated(
      c,
      [&]() -> Result<Unit> {
        ++n.items;
        return push_ok(g, item(c));
      },
      [&]() -> Result<Unit> {
        if (!c.peek_punct(',')) return c.error_expected_token(",");
        push_next(g, c);
        ++n.commas;
        return Unit{};
      }));
  return n;
}

// A speculative read: a fork with an unexpected-token slot of its own.
// `commit` moves the parent to where the fork stands; a fork given up
// leaves the parent, and the shared nesting count, as they were.
class Speculation {
 public:
  explicit Speculation(ParseStream& s) : parent_(s), fork_(s.fork(&slot_)), depth_(s.depth_counter()->depth) {}
  ~Speculation() { parent_.depth_counter()->depth = depth_; }
  Speculation(const Speculation&) = delete;
  Speculation& operator=(const Speculation&) = delete;

  ParseStream& stream() { return fork_; }
  // Whether the fork left no group content unread.
  bool clean() const { return !slot_.filled; }
  void commit() { parent_.advance_to(fork_); }

 private:
  ParseStream& parent_;
  UnexpectedSlot slot_;
  ParseStream fork_;
  int depth_;
};

// --- internal readers -------------------------------------------------------------

enum class PathStyle { Type, Expr, Mod };

// `['::'] PathSegment ('::' PathSegment)*` of `style`, as a Path.
Result<Node> parse_path(ParseStream& s, PathStyle style);
// The same, appended to `out` and built in place.
Result<Unit> parse_path_into(ParseStream& s, PathStyle style, Node& out);
// Continues a path after its first segment: `('::' PathSegment)*`.
Result<Unit> parse_path_tail(ParseStream& s, PathStyle style, Node& p);
// The rest of a path type `t` (a TypePath just read): a macro call, or the
// first bound of a trait object without `dyn` when `+` follows.
Result<Node> finish_path_type(ParseStream& s, Node t, bool allow_plus);
// QSelf: `<` Type [`as` Path] `>` `::`.
Result<Node> parse_qself(ParseStream& s);
// [QSelf] Path of `style` into `out` (a TypePath, ExprPath, PatPath …).
Result<Unit> parse_qpath_into(ParseStream& s, PathStyle style, Node& out);
// Whether a `<` at tree `n` starts generic arguments (`<=` does not).
bool peek_generics_open(const ParseStream& s, size_t n = 0);

Result<Node> parse_type_impl(ParseStream& s, bool allow_plus);
Result<Node> parse_bounds_impl(ParseStream& s, bool allow_plus);
Result<Node> parse_bound(ParseStream& s);
// `::` at tree `n` ahead.
bool peek_path_sep_at(const ParseStream& s, size_t n);
bool peek_bound_start(const ParseStream& s);
Result<Node> parse_for_lifetimes(ParseStream& s);
Result<Node> parse_abi(ParseStream& s);
// A const generic argument or default: a literal, `-` literal, `true`,
// `false` or a block, as an expression node.
Result<Node> parse_const_arg(ParseStream& s);
bool peek_const_arg(const ParseStream& s);
// An attribute's content (Meta).
Result<Node> parse_meta(ParseStream& s);
// An item whose outer attributes are already read.
Result<Node> parse_item_after_attrs(ParseStream& s, NodeList attrs);
// A macro invocation `Path ! Group` whose path is already read.
Result<Node> parse_macro_after_path(ParseStream& s, Node path);
// Whether a macro invocation continues a path here: `!` followed by a group
// with visible delimiters (at tree `n` ahead for the second form).
bool peek_macro_bang(const ParseStream& s);
bool peek_macro_bang_at(const ParseStream& s, size_t n);

// --- expressions and statements --------------------------------------------------

// What an expression reader must not (or may) read at its top level. Group
// contents are always read without restrictions.
struct ExprRes {
  // A `{` after a path starts the following block, not a struct literal
  // (conditions of `if`, `while`, `match`, `for … in`).
  bool no_struct = false;
  // The expression starts a statement (or is an arm's body): once its leading
  // operand is block-like, calls, indexing and binary operators no longer
  // continue it; `.` and `?` still do.
  bool stmt = false;
  // `let` may stand as an operand (conditions of `if` and `while`, guards).
  bool allow_let = false;
};

// An expression at assignment level whose outer attributes have been read.
Result<Node> parse_expr_with(ParseStream& s, ExprRes r, NodeList attrs);
// The rest of an expression that starts with the path expression `path`
// (an ExprPath without attributes, just read): a macro call, a struct literal
// or the path itself, then postfix operators, then binary operators. When
// `r.stmt` holds and the path is a macro called with braces, or with any
// delimiter and followed by `;`, the macro call alone is returned: it is a
// statement of its own.
Result<Node> parse_expr_after_path(ParseStream& s, ExprRes r, NodeList attrs, Node path);

// Whether the expression ends a statement without `;` (blocks, `if`,
// `match`, loops, `unsafe`, `const` and `try` blocks, labelled blocks).
bool is_block_like(const Node& e);
// Whether the current token can start an expression.
bool can_begin_expr(const ParseStream& s);
// Whether the current token starts a path (a name, `self`, `Self`, `super`,
// `crate`, or `::`); `<` of a qualified path is not included, nor `async`
// and `try` where they begin their keyword forms (see keyword_form).
bool peek_path_start(const ParseStream& s);

// `async` and `try` are names in code of the 2015 edition and keywords in
// the later ones, and a token does not tell which edition wrote it. They
// are read as keywords where one of their constructs begins (`async {`,
// `async move {`, `async |…|`, `async move |…|`, `try {`, the braces
// possibly a `$b:block` fragment) and as names everywhere else.
enum class KeywordForm : uint8_t { None, AsyncBlock, AsyncClosure, TryBlock };
KeywordForm keyword_form(const ParseStream& s);

}  // namespace gulm::syntax::grammar_impl
