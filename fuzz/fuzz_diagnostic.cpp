// Diagnostic text: the input is up to eight pieces separated by NUL bytes,
// each a span byte, a level byte and a message. The first piece is the
// diagnostic, the others its children (a span byte of 0 gives a child
// without a span). It is encoded, restyled and encoded again, and emitted in
// both positions.
//
// Properties: the encoding has one entry for the diagnostic and one for each
// child with a span, at their spans, and restyling moves none of them; the
// emitted forms hold one invocation per entry, each with a string literal
// that lexes back as one literal (for messages in UTF-8, as the compiler's
// always are).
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

std::vector<syntax::Span> spans_of(const ParseError& e) {
  std::vector<syntax::Span> out;
  for (const auto& x : e.entries()) out.push_back(x.span);
  return out;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    const size_t n = b < 0x80 ? 1 : b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    const unsigned char c = n > 1 ? static_cast<unsigned char>(s[i + 1]) : 0;
    if ((b == 0xE0 && c < 0xA0) || (b == 0xED && c >= 0xA0) || (b == 0xF0 && c < 0x90) || (b == 0xF4 && c >= 0x90))
      return false;
    i += n;
  }
  return true;
}

// Tokens per invocation: `:` `:` core `:` `:` compile_error `!` `{` literal `}`.
constexpr size_t kInvocation = 10;

void check_literals(const TokenBuffer& t) {
  for (const auto& tok : t.tokens()) {
    if (!tok.is_literal() || !utf8(tok.text)) continue;
    syntax::SourceMap map;
    auto back = syntax::lex(tok.text, map);
    fuzz::check(back.ok() && back->size() == 1 && (*back)[0].is_literal(), "message literal does not lex back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One input, one expansion: its texts are gone before the next one.
  syntax::Scope scope;
  Diagnostic d1;
  std::vector<syntax::Span> expected;
  bool first = true;
  for (std::string_view piece : fuzz::split(fuzz::as_text(data, size), 8)) {
    const uint32_t span = piece.empty() ? 0 : static_cast<uint8_t>(piece[0]) % 8;
    if (!piece.empty()) piece.remove_prefix(1);
    const auto level = static_cast<diagnostic::Level>(piece.empty() ? 0 : static_cast<uint8_t>(piece[0]) % 4);
    if (!piece.empty()) piece.remove_prefix(1);
    Diagnostic d;
    d.level = level;
    d.message = std::string(piece);
    if (first || span != 0) d.spans.push_back(syntax::Span{span});
    if (first || span != 0) expected.push_back(d.spans.front());
    if (first) {
      d1 = std::move(d);
      first = false;
    } else {
      d1.children.push_back(std::move(d));
    }
  }
  ParseError e1 = diagnostic::encode(d1);
  ParseError e2 = diagnostic::encode(diagnostic::restyle(d1));
  fuzz::check(spans_of(e1) == expected, "the entries are not at the spans of their diagnostics");
  fuzz::check(spans_of(e2) == expected, "restyling moves the entries");

  const size_t n = e1.entries().size();
  fuzz::check(n > 0, "encoding gave no entry");
  TokenBuffer item = diagnostic::emit_item(d1);
  fuzz::check(item.size() == n * kInvocation, "item form with a wrong number of tokens");
  check_literals(item);
  TokenBuffer expr = diagnostic::emit_expr(std::move(d1));
  fuzz::check(expr.size() == n * (kInvocation + 1) + 1, "expression form with a wrong number of tokens");
  return 0;
}
