// The `switch!` entry: the input is the macro's body source (usually with
// the context prefix that `#[parser]` puts in front of it). The output, an
// `if let` chain or a block of compile errors, must have every token at a
// span of the input or the call site, and must read back as one expression.
//
// The expansion pastes the user's pieces into its templates as they stand,
// so a piece can read differently there, and the compiler then reports (or
// accepts) the pasted code as it reads it: an input `a..b` before
// `. emit_error`, an arm `{ x } - 1` inside the braces `{ … }` (a block
// statement, then `-1`), a guard `S { f: 1 }.f` of a wildcard arm after
// `if`, a call of the path `async(…)`. The read-back is checked only when every piece keeps its reading in
// its place, and the context's input is one identifier, as the `parser`
// attribute writes it.
#include <cstddef>
#include <cstdint>

#include "fuzz_util.h"
#include "expand/entry.h"
#include "macro_input/switch.h"
#include "syntax/read/grammar.h"

using namespace gulm;
using syntax::Delimiter;
using syntax::Node;
using syntax::NodeKind;
using syntax::TokenBuffer;

namespace {

// Whether the body starts with `[ info ; IDENT ; …`.
bool plain_input(const TokenBuffer& t) {
  return t.size() > 5 && t[0].is_open(Delimiter::Bracket) && t[2].is_punct(';') && t[3].is_ident() &&
         t[4].is_punct(';');
}

// `{ PIECE }`
TokenBuffer in_braces(const TokenBuffer& piece) {
  TokenBuffer t;
  const size_t open = t.open_group(Delimiter::Brace);
  t.append(piece);
  t.close_group(open);
  return t;
}

// `if PIECE { }`
TokenBuffer as_condition(const TokenBuffer& piece) {
  TokenBuffer t;
  t.push(syntax::Token::ident("if"));
  t.append(piece);
  t.close_group(t.open_group(Delimiter::Brace));
  return t;
}

// `{ EXPR }` holds one statement, EXPR itself.
bool keeps_reading_in_braces(const TokenBuffer& expr) {
  auto block = syntax::parse_block_all(in_braces(expr));
  if (!block.ok() || block->kids.empty()) return false;
  const Node& g = block->kids.front();
  return g.kids.size() == 1 && g.kids[0].kind == NodeKind::StmtExpr &&
         syntax::same_tokens(syntax::print(g.kids[0]), expr, false);
}

// `if GUARD { }` has GUARD as its condition.
bool keeps_reading_as_condition(const TokenBuffer& guard) {
  auto e = syntax::parse_expr_all(as_condition(guard));
  return e.ok() && e->kind == NodeKind::ExprIf && e->kids.size() == 3 &&
         syntax::same_tokens(syntax::print(e->kids[1]), guard, false);
}

bool pieces_keep_their_reading(const TokenBuffer& body) {
  if (!plain_input(body)) return false;
  auto sw = syntax::parse_all(body, macro_input::stream_parse<macro_input::Switch>);
  if (!sw.ok()) return true;  // the output is compile errors
  for (const macro_input::Case& c : sw->cases.items) {
    if (!keeps_reading_in_braces(syntax::print(c.expr))) return false;
    // A path segment such as `async` (a name before the 2018 edition) is a
    // keyword to the expression reader.
    if (!c.pattern.is_wild()) {
      for (const macro_input::CallPattern& cp : c.pattern.calls().list.items) {
        if (!syntax::parse_expr_all(syntax::print(cp.expr)).ok()) return false;
      }
    }
    if (c.guarded && c.pattern.is_wild() && !keeps_reading_as_condition(c.guard.to_tokens())) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One input, one expansion: its texts are gone before the next one.
  syntax::Scope scope;
  syntax::SourceMap map;
  syntax::Result<TokenBuffer> body = syntax::lex(fuzz::as_text(data, size), map);
  if (!body.ok()) return 0;
  const bool plain = pieces_keep_their_reading(*body);
  const TokenBuffer out = expand::switch_entry(std::move(*body));
  fuzz::check(!out.empty(), "empty expansion");
  fuzz::check(fuzz::well_formed(out, map), "expansion with unknown spans or unlinked groups");
  if (plain) fuzz::check(syntax::parse_expr_all(out).ok(), "expansion that does not read back as an expression");
  return 0;
}
