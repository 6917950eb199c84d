// Diagnostic text: the input is up to eight entries separated by NUL
// bytes, each a span byte followed by its message. The entries are decoded
// into a diagnostic, encoded back and emitted in both positions.
//
// Properties: a second decode and encode gives entries at the same spans as
// the first, leaving aside entries without text (only the styling of child
// messages may grow); the emitted forms hold one invocation per entry, each
// with a string literal that lexes back as one literal (for messages in
// UTF-8, as the compiler's always are).
//
// An error is written as its bare message, so a message that reads as a
// rendered line itself (a tagged line of level error carries whatever
// follows its markers) is read differently the second time; the round trip
// is compared only when no error message does.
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

// Whether `message`, written as an error's text after another line, reads
// back as that error.
bool reads_back(const std::string& message) {
  const Diagnostic d = diagnostic::decode(ParseError(syntax::Span{1}, "x\n" + message));
  return d.children.size() == 1 && d.children[0].level == diagnostic::Level::Error &&
         !d.children[0].spans.empty() && d.children[0].message == message;
}

bool errors_read_back(const Diagnostic& d) {
  if (d.level == diagnostic::Level::Error && !reads_back(d.message)) return false;
  for (const Diagnostic& c : d.children) {
    if (c.level == diagnostic::Level::Error && !c.spans.empty() && !reads_back(c.message)) return false;
  }
  return true;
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
  std::vector<ParseError::Entry> entries;
  for (std::string_view piece : fuzz::split(fuzz::as_text(data, size), 8)) {
    const uint32_t span = piece.empty() ? 0 : static_cast<uint8_t>(piece[0]) % 8;
    if (!piece.empty()) piece.remove_prefix(1);
    entries.push_back({syntax::Span{span}, std::string(piece)});
  }
  Diagnostic d1 = diagnostic::decode(ParseError(std::move(entries)));
  ParseError e1 = diagnostic::encode(d1);
  ParseError e2 = diagnostic::encode(diagnostic::decode(e1));
  if (errors_read_back(d1)) fuzz::check(spans_of(e1) == spans_of(e2), "a second round trip moves the entries");

  const size_t n = e1.entries().size();
  fuzz::check(n > 0, "encoding gave no entry");
  TokenBuffer item = diagnostic::emit_item(d1);
  fuzz::check(item.size() == n * kInvocation, "item form with a wrong number of tokens");
  check_literals(item);
  TokenBuffer expr = diagnostic::emit_expr(std::move(d1));
  fuzz::check(expr.size() == n * (kInvocation + 1) + 1, "expression form with a wrong number of tokens");
  return 0;
}
