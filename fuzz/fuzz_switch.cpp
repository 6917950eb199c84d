// The `switch!` entry: the input is the macro's body source (usually with
// the context prefix that `#[parser]` puts in front of it). The output, an
// `if let` chain or a block of compile errors, must read back as one
// expression whose every token has a span of the input or the call site.
#include <cstddef>
#include <cstdint>

#include "fuzz_util.h"
#include "lib/entry.h"
#include "syntax/grammar.h"

using namespace gulm;
using syntax::TokenBuffer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  syntax::SourceMap map;
  syntax::Result<TokenBuffer> body = syntax::lex(fuzz::as_text(data, size), map);
  if (!body.ok()) return 0;
  const TokenBuffer out = codegen::switch_entry(std::move(*body));
  fuzz::check(!out.empty(), "empty expansion");
  fuzz::check(fuzz::well_formed(out, map), "expansion with unknown spans or unlinked groups");
  fuzz::check(syntax::parse_expr_all(out).ok(), "expansion that does not read back as an expression");
  return 0;
}
