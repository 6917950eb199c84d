// Diagnostics: the record in which a failure travels to the entry points,
// its text encoding into stream-parser errors and back, and its emission as
// `::core::compile_error!` tokens.
#pragma once

#include <string>
#include <vector>

#include "../syntax/error.h"
#include "../syntax/token.h"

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
// Reads entries back into a diagnostic.
Diagnostic decode(ParseError e);

// `::core::compile_error!{"…"}` per entry, each at the entry's span.
TokenBuffer emit_item(Diagnostic d);
// `{ ::core::compile_error!{"…"}; … ::core::compile_error!{"…"} }`, the
// braces at the call site, the last invocation without `;`.
TokenBuffer emit_expr(Diagnostic d);

}  // namespace gulm::diagnostic
