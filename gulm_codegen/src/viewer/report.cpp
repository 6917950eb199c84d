// The viewer's errors: found in the expanded tokens, and written the way
// rustc writes them.
#include <string>
#include <vector>

#include "viewer.h"

namespace gulm::viewer {

namespace {

std::string location(const SourceMap& map, Span span) {
  const auto loc = map.loc(Span{span.id & ~Span::kExpansionBit});
  return std::to_string(loc.line) + ":" + std::to_string(loc.col);
}

// One error as rustc renders it, without the source excerpt: continuation
// lines of the message indented under its first line, and escape characters

}  // namespace

std::string render(const Report& r, const SourceMap& map, const std::string& file) {
  std::string text;
  for (char c : r.message) {
    if (c == '\x1b') {
      text += "\u241b";
    } else {
      text += c;
      if (c == '\n') text += "       ";
    }
  }
  std::string out = "error: " + text + "\n";
  const auto loc = map.loc(Span{r.span.id & ~Span::kExpansionBit});
  if (loc.line != 0) out += " --> " + file + ":" + location(map, r.span) + "\n";
  for (const auto& h : r.help) out += "  = help: " + h + "\n";
  return out;
}

void find_compile_errors(const TokenBuffer& toks, std::vector<Report>& out) {
  const auto& t = toks.tokens();
  for (size_t i = 0; i + 3 < t.size(); ++i) {
    if (!t[i].is_ident("compile_error") || !t[i + 1].is_punct('!') || !t[i + 2].is_open()) continue;
    const Token& open = t[i + 2];
    if (open.match != i + 4 || !t[i + 3].is_literal()) continue;
    auto message = string_value(t[i + 3].text);
    if (!message) continue;
    size_t first = i;
    // `core ::` / `std ::`, then an optional leading `::`.
    if (first >= 3 && t[first - 1].is_punct(':') && t[first - 2].is_punct(':') &&
        (t[first - 3].is_ident("core") || t[first - 3].is_ident("std"))) {
      first -= 3;
      if (first >= 2 && t[first - 1].is_punct(':') && t[first - 2].is_punct(':') && t[first - 2].joint()) first -= 2;
    }
    out.push_back({std::move(*message), t[first].span, {}});
  }
}

}  // namespace gulm::viewer
