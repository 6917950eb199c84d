// The `parser` attribute entry: the input is the attribute's argument
// source, a NUL byte, and the item source (no NUL: no arguments). Both are
// lexed with one source map, as the compiler hands both streams of a call
// over with one span table. The output, an expansion, compile errors or
// both (or nothing, after a syntax error the compiler has reported), must
// read back as a file of items whose every token has a span of the input
// or the call site.
#include <cstddef>
#include <cstdint>

#include "fuzz_util.h"
#include "expand/entry.h"
#include "syntax/read/grammar.h"

using namespace gulm;
using syntax::TokenBuffer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One input, one expansion: its texts are gone before the next one.
  syntax::Scope scope;
  const auto pieces = fuzz::split(fuzz::as_text(data, size), 2);
  const std::string_view args_src = pieces.size() == 2 ? pieces[0] : std::string_view();
  const std::string_view item_src = pieces.back();
  syntax::SourceMap map;
  syntax::Result<TokenBuffer> args = syntax::lex(args_src, map);
  if (!args.ok()) return 0;
  syntax::Result<TokenBuffer> item = syntax::lex(item_src, map);
  if (!item.ok()) return 0;
  const TokenBuffer out = expand::parser_entry(*args, *item);
  // Nothing comes only of an item that does not read, whose syntax error
  // the compiler has reported.
  fuzz::check(!out.empty() || !syntax::parse_item_all(*item).ok(), "empty expansion");
  fuzz::check(fuzz::well_formed(out, map), "expansion with unknown spans or unlinked groups");
  fuzz::check(syntax::parse_file_all(out).ok(), "expansion that does not read back as items");
  return 0;
}
