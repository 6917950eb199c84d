// Diagnostics: the record in which a failure travels to the entry points,
// its text encoding into stream-parser error entries, and its emission as
// `::core::compile_error!` tokens.
#pragma once

#include <string>
#include <vector>

#include "../base/check.h"
#include "../syntax/tree/error.h"
#include "../syntax/tree/token.h"

namespace gulm::diagnostic {

using syntax::ParseError;
using syntax::Span;
using syntax::TokenBuffer;

enum class Level { Error, Warning, Note, Help };

// Where a diagnostic points: one span, or none (a help). It reads as the
// list of spans that a diagnostic of the compiler's has, of which only the
// first is read: `push_back` keeps the span that is there already. A class
// of its own, as a vector of spans would be code compiled for this alone;
// a move leaves the source empty, as a vector's does.
class Spans {
 public:
  Spans() = default;
  Spans(const Spans&) = default;
  Spans& operator=(const Spans&) = default;
  Spans(Spans&& o) noexcept : span_(o.span_), has_(o.has_) { o.has_ = false; }
  Spans& operator=(Spans&& o) noexcept {
    span_ = o.span_;
    has_ = o.has_;
    if (this != &o) o.has_ = false;
    return *this;
  }

  bool empty() const { return !has_; }
  size_t size() const { return has_ ? 1 : 0; }
  Span front() const { return span_; }
  Span operator[](size_t) const { return span_; }
  Span at(size_t i) const {
    GULM_CHECK(i < size(), "a diagnostic's span past the ones it has");
    return span_;
  }
  void push_back(Span s) {
    if (has_) return;
    span_ = s;
    has_ = true;
  }

 private:
  Span span_;
  bool has_ = false;
};

struct Diagnostic {
  Level level = Level::Error;
  std::string message;
  Spans spans;
  std::vector<Diagnostic> children;

  // Out of line: diagnostics travel through many results, and their code
  // stays in one place instead of at each of those returns.
  Diagnostic();
  // A reader's error: an error at the span of its first entry with its
  // message, and each further entry an error child at its own span (the
  // children that encode writes as entries of their own).
  explicit Diagnostic(const ParseError& e);
  Diagnostic(Diagnostic&& other) noexcept;
  Diagnostic(const Diagnostic& other);
  Diagnostic& operator=(Diagnostic&& other) noexcept;
  Diagnostic& operator=(const Diagnostic& other);
  ~Diagnostic();

  // An error at one span, without children.
  static Diagnostic error(Span span, std::string message);
  // An error at one span with one help: the texts are made into strings
  // here, once, instead of at each place that refuses something this way.
  static Diagnostic error(Span span, const char* message, const char* help);
  // Appends a help without a span.
  Diagnostic& help(std::string message);
  // Appends a note at `span`.
  Diagnostic& note(Span span, std::string message);
};

// Writes a diagnostic out as stream-parser error entries (children without a
// span become extra, styled lines of the entry before them; children with a
// span become entries of their own).
ParseError encode(Diagnostic d);

// The diagnostic with the message of each styled line styled once more: the
// children without a span or of a level other than error, and the
// diagnostic itself when its level is not error; children of children are
// dropped, as encode drops them. The macros' grammars give a diagnostic
// that comes out of a nested record (a call pattern out of its pattern, an
// arm out of the switch, the switch out of its entry) through here, so that
// the messages users see keep the styling they have always had, one layer
// per record passed.
Diagnostic restyle(Diagnostic d);

// `::core::compile_error!{"…"}` per entry, each at the entry's span.
TokenBuffer emit_item(Diagnostic d);
// `{ ::core::compile_error!{"…"}; … ::core::compile_error!{"…"} }`, the
// braces at the call site, the last invocation without `;`.
TokenBuffer emit_expr(Diagnostic d);

}  // namespace gulm::diagnostic
