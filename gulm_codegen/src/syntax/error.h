// The stream-parser error and the result type of every reader.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "token.h"

namespace gulm::syntax {

// A non-empty ordered list of (span, message) entries. Its span and text are
// those of the first entry. Combining appends the other error's entries.
class ParseError {
 public:
  struct Entry {
    Span span;
    std::string message;
  };

  ParseError(Span span, std::string message) { entries_.push_back({span, std::move(message)}); }
  explicit ParseError(std::vector<Entry> entries) : entries_(std::move(entries)) {
    if (entries_.empty()) entries_.push_back({Span::call_site(), std::string()});
  }

  Span span() const { return entries_.front().span; }
  const std::string& message() const { return entries_.front().message; }
  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<Entry>& entries_mut() { return entries_; }
  void combine(ParseError other) {
    for (auto& e : other.entries_) entries_.push_back(std::move(e));
  }

 private:
  std::vector<Entry> entries_;
};

// A value or an error. `E` is ParseError for the facility's readers and
// Diagnostic for the system's own `parse` operations.
template <class T, class E = ParseError>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const T& value() const& { return std::get<0>(v_); }
  T& operator*() & { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }
  const E& error() const& { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

// For readers that only consume.
struct Unit {};

}  // namespace gulm::syntax

// Returns the error of a failed Result from the enclosing function, which
// must return a Result with the same error type; otherwise yields the value.
// (A GNU statement expression: g++ and clang both take it.)
#define GULM_TRY(expr)                                    \
  ({                                                      \
    auto gulm_try_r_ = (expr);                            \
    if (!gulm_try_r_.ok()) return std::move(gulm_try_r_).error(); \
    std::move(gulm_try_r_).value();                       \
  })
