// Helpers shared by the C++ tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "syntax/lex/lexer.h"
#include "syntax/tree/token.h"

// In the namespace of the token types, so that argument-dependent lookup
// finds them from any test.
namespace gulm::syntax {

// Lexes `src` into tokens whose spans are recorded in `map`; a lexing error
// fails the current test and yields an empty buffer.
inline TokenBuffer lex_or_die(std::string_view src, SourceMap& map) {
  Result<TokenBuffer> r = lex(src, map);
  if (!r.ok()) {
    ADD_FAILURE() << "cannot lex `" << src << "`: " << r.error().message();
    return {};
  }
  return std::move(r).value();
}

// The tokens as text, blank-separated (joint punctuation tight against what
// follows), as `to_string` renders them.
inline std::string tokens_text(const TokenBuffer& tokens) { return to_string(tokens); }

// Where `s` points, as `SourceMap::at` gives it, preceded by "expansion "
// for a span that carries the hygiene of the call site
// (`Span::in_expansion`).
inline std::string hygienic_at(const SourceMap& map, Span s) {
  if ((s.id & Span::kExpansionBit) == 0 || s.is_call_site()) return map.at(s);
  return "expansion " + map.at(Span{s.id & ~Span::kExpansionBit});
}

}  // namespace gulm::syntax
