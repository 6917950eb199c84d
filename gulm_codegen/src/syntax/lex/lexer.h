// A Rust lexer for tests and tools: source text to the tokens that the
// compiler's plug-in interface hands a macro. Comments vanish, doc comments
// become `#[doc = r"…"]` (`#![doc = …]` for inner ones), lifetimes are a joint
// `'` and an identifier, raw identifiers keep `r#`, and every literal form is
// one Literal token. Each token gets a span of its own, recorded in a
// SourceMap as line:column (both from 1, columns in characters).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../tree/error.h"
#include "../tree/token.h"

namespace gulm::syntax {

class SourceMap {
 public:
  struct Loc {
    uint32_t line = 0;  // 0 for the call site
    uint32_t col = 0;
  };

  SourceMap() { add(Loc{}); }  // span 0: the call site
  SourceMap(const SourceMap& other) { *this = other; }
  SourceMap& operator=(const SourceMap& other);
  SourceMap(SourceMap&& other) noexcept
      : locs_(std::move(other.locs_)), size_(std::exchange(other.size_, 0)), cap_(std::exchange(other.cap_, 0)) {}
  SourceMap& operator=(SourceMap&& other) noexcept {
    locs_ = std::move(other.locs_);
    size_ = std::exchange(other.size_, 0);
    cap_ = std::exchange(other.cap_, 0);
    return *this;
  }

  Span add(Loc loc) {
    if (size_ == cap_) grow(size_ + 1);
    locs_[size_] = pack(loc);
    return Span{static_cast<uint32_t>(size_++)};
  }
  Loc loc(Span s) const { return s.id < size_ ? unpack(locs_[s.id]) : Loc{}; }
  // Room for `n` more spans.
  void reserve(size_t n) {
    if (size_ + n > cap_) grow(size_ + n);
  }
  // "line:col", or "call site" for span 0.
  std::string at(Span s) const;

  // For filling the table fast, as the lexer does: the number of spans, and
  // the table's storage after making it `n` spans long, a location in each
  // entry as `pack` gives it. Spans that this adds have no location until
  // one is written there.
  size_t size() const { return size_; }
  uint64_t* resize(size_t n) {
    if (n > cap_) grow(n);
    size_ = n;
    return locs_.get();
  }
  static constexpr uint64_t pack(Loc l) { return l.line | uint64_t{l.col} << 32; }
  static constexpr Loc unpack(uint64_t v) { return {static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)}; }

 private:
  // Room for at least `n` spans.
  void grow(size_t n);

  std::unique_ptr<uint64_t[]> locs_;
  size_t size_ = 0;
  size_t cap_ = 0;
};

// Lexes `src`; errors (an unterminated literal or comment, an unbalanced
// delimiter, a character that starts no token) name their line:column.
// A leading `#!` shebang line is skipped as rustc does.
Result<TokenBuffer> lex(std::string_view src, SourceMap& map);

}  // namespace gulm::syntax
