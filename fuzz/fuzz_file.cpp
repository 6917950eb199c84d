// Lexing and parsing: Rust source text is lexed, then read as a file of
// items (and, for coverage of the other entry readers, as an expression, a
// type and a block). Whatever a reader accepts must print back as exactly
// the lexed tokens, spans included; whatever it refuses must be refused at a
// span of the input. The accepted tree is also deep-copied and walked by the
// default visitor.
#include <cstddef>
#include <cstdint>

#include "fuzz_util.h"
#include "syntax/read/grammar.h"
#include "syntax/tree/visit.h"

using namespace gulm;
using syntax::Node;
using syntax::TokenBuffer;

namespace {

template <class Reader>
void read_and_print(const TokenBuffer& toks, const syntax::SourceMap& map, Reader reader) {
  syntax::Result<Node> r = reader(toks);
  if (!r.ok()) {
    for (const auto& e : r.error().entries()) fuzz::check(fuzz::known_span(map, e.span), "error at an unknown span");
    return;
  }
  fuzz::check(syntax::same_tokens(syntax::print(*r), toks, true), "printing does not give back the tokens read");
  Node copy = *r;
  syntax::VisitMut walker;
  walker.visit(copy);
  fuzz::check(syntax::same_tokens(syntax::print(copy), toks, true), "a copy prints other tokens");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One input, one expansion: its texts are gone before the next one.
  syntax::Scope scope;
  syntax::SourceMap map;
  syntax::Result<TokenBuffer> toks = syntax::lex(fuzz::as_text(data, size), map);
  if (!toks.ok()) return 0;
  fuzz::check(fuzz::well_formed(*toks, map), "the lexer links groups badly");
  read_and_print(*toks, map, syntax::parse_file_all);
  read_and_print(*toks, map, syntax::parse_expr_all);
  read_and_print(*toks, map, syntax::parse_type_all);
  read_and_print(*toks, map, syntax::parse_block_all);
  return 0;
}
