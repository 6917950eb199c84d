// Readers of the Rust grammar, and accessors of the nodes they build.
//
// Each reader starts at the stream's position, reads one construct and
// leaves the stream after it; on failure it returns the error and the
// stream's position is unspecified (readers that speculate work on forks).
// The layouts of the nodes are listed in nodes.def.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "../tree/error.h"
#include "../tree/node.h"
#include "../tree/stream.h"

namespace gulm::syntax {

// --- attributes, visibility, paths -----------------------------------------
Result<NodeList> parse_outer_attrs(ParseStream& s);  // `#[…]`*
Result<NodeList> parse_inner_attrs(ParseStream& s);  // `#![…]`*
Result<Node> parse_vis(ParseStream& s);              // may be an empty Vis node
Result<Node> parse_lifetime(ParseStream& s);
// A path in type position: generic arguments with or without `::`,
// `Fn(A) -> B` sugar. "expected identifier" etc. on malformed input.
Result<Node> parse_path_type_style(ParseStream& s);
// A path in expression position: generic arguments only as `::<…>`.
Result<Node> parse_path_expr_style(ParseStream& s);
// A path expression: attrs* [QSelf] Path (expression style) as an ExprPath.
Result<Node> parse_expr_path(ParseStream& s);
// Generic arguments `<…>` with the `<` at the current position (the
// arguments of a turbofish, read after its `::`).
Result<Node> parse_generic_args(ParseStream& s);

// --- types, patterns -------------------------------------------------------
Result<Node> parse_type(ParseStream& s);            // "expected type"
Result<Node> parse_type_no_bounds(ParseStream& s);  // `&dyn A + B` is not one type
Result<Node> parse_generics(ParseStream& s);        // `<…>`; an empty Generics when absent
Result<Node> parse_where_clause(ParseStream& s);    // empty WhereClause when absent
Result<Node> parse_bounds(ParseStream& s);
// A pattern with top-level alternatives (`A | B`), as after `let` or in arms.
Result<Node> parse_pat(ParseStream& s);
// A pattern without top-level alternatives (function and closure parameters).
Result<Node> parse_pat_single(ParseStream& s);

// --- expressions, statements -----------------------------------------------
// A whole expression (assignment level), struct literals allowed.
Result<Node> parse_expr(ParseStream& s);  // "expected expression"
// The same with struct literals refused at the top (the conditions of
// `if`, `while`, `match`, `for … in`).
Result<Node> parse_expr_no_struct(ParseStream& s);
Result<Node> parse_block(ParseStream& s);      // Block
Result<NodeList> parse_stmts(ParseStream& s);  // a block's statements, up to the end
Result<Node> parse_stmt(ParseStream& s);

// --- items -------------------------------------------------------------------
Result<Node> parse_item(ParseStream& s);
// A file: inner attributes, then items up to the end.
Result<Node> parse_file(ParseStream& s);

// --- whole-input helpers -----------------------------------------------------
Result<Node> parse_expr_all(const TokenBuffer& t);
Result<Node> parse_type_all(const TokenBuffer& t);
Result<Node> parse_block_all(const TokenBuffer& t);
Result<Node> parse_item_all(const TokenBuffer& t);
Result<Node> parse_file_all(const TokenBuffer& t);
Result<NodeList> parse_outer_attrs_all(const TokenBuffer& t);

// --- rewrites ----------------------------------------------------------------
// (The views of views.h read children by role.)
// Inserts `first` as the first argument of a call: alone when the list is
// empty, else followed by a `,` carrying `comma_span`.
void call_insert_first_arg(Node& expr_call, Node first, Span comma_span = Span::call_site());

}  // namespace gulm::syntax
