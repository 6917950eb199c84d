// Helpers shared by the fuzz targets: a failed property aborts with a
// message (libFuzzer then records the input as a crash), and an input is
// cut into pieces at a separator byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "syntax/lex/lexer.h"
#include "base/scope.h"
#include "syntax/tree/token.h"
#include "syntax/tree/verify.h"

namespace gulm::fuzz {

// The byte that separates the pieces of a structured input (the argument
// and item sources of the attribute, the entries of a diagnostic).
inline constexpr char kSeparator = '\0';

// Every tree that the readers and rewrites make is verified against the
// layouts of its kinds; a tree that fails throws, which aborts the target.
[[maybe_unused]] inline const bool kTreeChecks = (syntax::set_tree_checks(true), true);

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// At most `max` pieces: the last one keeps any further separators.
inline std::vector<std::string_view> split(std::string_view s, size_t max) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < max) {
    const size_t at = s.find(kSeparator);
    if (at == std::string_view::npos) break;
    out.push_back(s.substr(0, at));
    s.remove_prefix(at + 1);
  }
  out.push_back(s);
  return out;
}

// Whether `span` is the call site or a span that `map` handed out, possibly
// moved into the expansion.
inline bool known_span(const syntax::SourceMap& map, syntax::Span span) {
  const syntax::Span at{span.id & ~syntax::Span::kExpansionBit};
  return at.is_call_site() || map.loc(at).line != 0;
}

// Every span of every token is known to `map`, and the groups are linked.
inline bool well_formed(const syntax::TokenBuffer& t, const syntax::SourceMap& map) {
  const auto& toks = t.tokens();
  for (uint32_t i = 0; i < toks.size(); ++i) {
    const syntax::Token& x = toks[i];
    if (!known_span(map, x.span)) return false;
    if (x.is_open()) {
      if (!known_span(map, x.span_open) || !known_span(map, x.span_close)) return false;
      if (x.match == syntax::kNoIndex || x.match <= i || x.match >= toks.size()) return false;
      if (!toks[x.match].is_close() || toks[x.match].match != i) return false;
    } else if (x.is_close()) {
      if (x.match == syntax::kNoIndex || x.match >= i || toks[x.match].match != i) return false;
    }
  }
  return true;
}

}  // namespace gulm::fuzz
