// Internals shared by the expression and statement readers.
#pragma once

#include <cstdint>
#include <vector>

#include "error.h"
#include "node.h"
#include "stream.h"

namespace gulm::syntax::detail {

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

}  // namespace gulm::syntax::detail
