// A Rust lexer for tests and tools: source text to the tokens that the
// compiler's plug-in interface hands a macro. Comments vanish, doc comments
// become `#[doc = r"…"]` (`#![doc = …]` for inner ones), lifetimes are a joint
// `'` and an identifier, raw identifiers keep `r#`, and every literal form is
// one Literal token. Each token gets a span of its own, recorded in a
// SourceMap as line:column (both from 1, columns in characters).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "token.h"

namespace gulm::syntax {

class SourceMap {
 public:
  struct Loc {
    uint32_t line = 0;  // 0 for the call site
    uint32_t col = 0;
  };

  SourceMap() { locs_.push_back({}); }  // span 0: the call site
  Span add(Loc loc) {
    locs_.push_back(loc);
    return Span{static_cast<uint32_t>(locs_.size() - 1)};
  }
  Loc loc(Span s) const { return s.id < locs_.size() ? locs_[s.id] : Loc{}; }
  // Room for `n` more spans.
  void reserve(size_t n) { locs_.reserve(locs_.size() + n); }
  // "line:col", or "call site" for span 0.
  std::string at(Span s) const;

 private:
  std::vector<Loc> locs_;
};

// Lexes `src`; errors (an unterminated literal or comment, an unbalanced
// delimiter, a character that starts no token) name their line:column.
// A leading `#!` shebang line is skipped as rustc does.
Result<TokenBuffer> lex(std::string_view src, SourceMap& map);

}  // namespace gulm::syntax
