// Diagnostic text: the input is up to eight entries separated by NUL
// bytes, each a span byte followed by its message. The entries are decoded
// into a diagnostic, encoded back and emitted in both positions.
//
// Properties: a second decode and encode gives entries at the same spans as
// the first, leaving aside entries without text (only the styling of child
// messages may grow); the emitted
// forms hold one invocation per entry, each with a string literal that
// lexes back as one literal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "diagnostic/diagnostic.h"
#include "fuzz_util.h"

using namespace gulm;
using diagnostic::Diagnostic;
using syntax::ParseError;
using syntax::TokenBuffer;

namespace {

// The spans of the entries that have text (an entry with an empty message
// has no lines, so decoding drops it).
std::vector<syntax::Span> spans_of(const ParseError& e) {
  std::vector<syntax::Span> out;
  for (const auto& x : e.entries())
    if (!x.message.empty()) out.push_back(x.span);
  return out;
}

// Tokens per invocation: `:` `:` core `:` `:` compile_error `!` `{` literal `}`.
constexpr size_t kInvocation = 10;

void check_literals(const TokenBuffer& t) {
  for (const auto& tok : t.tokens()) {
    if (!tok.is_literal()) continue;
    syntax::SourceMap map;
    auto back = syntax::lex(tok.text, map);
    fuzz::check(back.ok() && back->size() == 1 && (*back)[0].is_literal(), "message literal does not lex back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<ParseError::Entry> entries;
  for (std::string_view piece : fuzz::split(fuzz::as_text(data, size), 8)) {
    const uint32_t span = piece.empty() ? 0 : static_cast<uint8_t>(piece[0]) % 8;
    if (!piece.empty()) piece.remove_prefix(1);
    entries.push_back({syntax::Span{span}, std::string(piece)});
  }
  Diagnostic d1 = diagnostic::decode(ParseError(std::move(entries)));
  ParseError e1 = diagnostic::encode(d1);
  ParseError e2 = diagnostic::encode(diagnostic::decode(e1));
  fuzz::check(spans_of(e1) == spans_of(e2), "a second round trip moves the entries");

  const size_t n = e1.entries().size();
  fuzz::check(n > 0, "encoding gave no entry");
  TokenBuffer item = diagnostic::emit_item(d1);
  fuzz::check(item.size() == n * kInvocation, "item form with a wrong number of tokens");
  check_literals(item);
  TokenBuffer expr = diagnostic::emit_expr(std::move(d1));
  fuzz::check(expr.size() == n * (kInvocation + 1) + 2, "expression form with a wrong number of tokens");
  return 0;
}
