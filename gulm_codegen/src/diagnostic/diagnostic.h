// Diagnostics: the record in which a failure travels to the entry points,
// its text encoding into stream-parser error entries, and its emission as
// `::core::compile_error!` tokens.
#pragma once

#include <string>
#include <vector>

#include "../syntax/tree/error.h"
#include "../syntax/tree/token.h"

namespace gulm::diagnostic {

using syntax::ParseError;
using syntax::Span;
using syntax::TokenBuffer;

enum class Level { Error, Warning, Note, Help };

struct Diagnostic {
  Level level = Level::Error;
  std::string message;
  std::vector<Span> spans;  // only the first is read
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
