// The stream-parser error and the result type of every reader.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <new>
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

  ParseError(Span span, std::string message);
  explicit ParseError(std::vector<Entry> entries);
  // Out of line: errors travel through every reader's result, and their
  // code stays in one place instead of at each of those returns.
  ParseError(ParseError&& other) noexcept;
  ParseError(const ParseError& other);
  ParseError& operator=(ParseError&& other) noexcept;
  ParseError& operator=(const ParseError& other);
  ~ParseError();

  Span span() const { return entries_.front().span; }
  const std::string& message() const { return entries_.front().message; }
  const std::vector<Entry>& entries() const { return entries_; }
  void combine(ParseError other);

 private:
  std::vector<Entry> entries_;
};

// A value or an error. `E` is ParseError for the syntax readers and
// Diagnostic for the `parse` functions of the macros' grammars. An error of
// another type that `E` can be made from converts on its own, so that a
// grammar returns a reader's error as it is (a ParseError becomes a
// Diagnostic at its span with its message).
template <class T, class E = ParseError>
class [[nodiscard]] Result {
 public:
  // (By reference: a value or an error is moved into place once, where a
  // parameter by value would be moved twice, in code at every return.)
  Result(T&& value) : ok_(true) { new (&val_) T(std::move(value)); }
  Result(const T& value) : ok_(true) { new (&val_) T(value); }
  Result(E&& error) : ok_(false) { new (&err_) E(std::move(error)); }
  Result(const E& error) : ok_(false) { new (&err_) E(error); }
  template <class Other>
  requires(!std::is_same_v<std::decay_t<Other>, E> && !std::is_convertible_v<Other, T> &&
           std::is_constructible_v<E, Other>) Result(Other&& error)
      : ok_(false) {
    new (&err_) E(std::forward<Other>(error));
  }
  Result(Result&& o) noexcept : ok_(o.ok_) { take(std::move(o)); }
  Result(const Result& o) : ok_(o.ok_) {
    if (ok_) {
      new (&val_) T(o.val_);
    } else {
      new (&err_) E(o.err_);
    }
  }
  Result& operator=(Result&& o) noexcept {
    if (this != &o) {
      destroy();
      ok_ = o.ok_;
      take(std::move(o));
    }
    return *this;
  }
  Result& operator=(const Result& o) {
    if (this != &o) *this = Result(o);
    return *this;
  }
  ~Result() { destroy(); }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok(); }

  T& value() & { return val_; }
  T&& value() && { return std::move(val_); }
  const T& value() const& { return val_; }
  T& operator*() & { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &val_; }
  const T* operator->() const { return &val_; }

  E& error() & { return err_; }
  E&& error() && { return std::move(err_); }
  const E& error() const& { return err_; }

 private:
  // A hand-made tagged union: std::variant costs far more to compile, and
  // every reader returns one of these.
  void take(Result&& o) {
    if (ok_) {
      new (&val_) T(std::move(o.val_));
    } else {
      new (&err_) E(std::move(o.err_));
    }
  }
  void destroy() {
    if (ok_) {
      val_.~T();
    } else {
      err_.~E();
    }
  }

  bool ok_;
  union {
    T val_;
    E err_;
  };
};

// For readers that only consume.
struct Unit {};

}  // namespace gulm::syntax

// GULM_TRY(expr); returns the error of a failed Result from the enclosing
// function, which must return a Result with the same error type, and drops
// the value otherwise. It is one statement, so it can be the body of an `if`.
#define GULM_TRY(...)                                             \
  do {                                                            \
    auto gulm_try_r_ = (__VA_ARGS__);                             \
    if (!gulm_try_r_.ok()) return std::move(gulm_try_r_).error(); \
  } while (0)

// GULM_TRY_ASSIGN(target, expr); does the same, then moves the value into
// `target`: a declaration (`Node n`) or an lvalue (`ctx.info`). It is
// several statements, and its temporary is named after the line; as the
// body of an unbraced `if` the later statements would not see the
// temporary, so such a use does not compile.
#define GULM_TRY_ASSIGN(target, ...) GULM_TRY_ASSIGN_(target, GULM_TRY_CAT_(gulm_try_r_, __LINE__), __VA_ARGS__)
#define GULM_TRY_ASSIGN_(target, r, ...)    \
  auto r = (__VA_ARGS__);                   \
  if (!r.ok()) return std::move(r).error(); \
  target = std::move(r).value()
#define GULM_TRY_CAT_(a, b) GULM_TRY_CAT2_(a, b)
#define GULM_TRY_CAT2_(a, b) a##b
