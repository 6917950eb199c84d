#include "diagnostic.h"

#include <string_view>
#include <utility>

#include "../syntax/quote/quote.h"

namespace gulm::diagnostic {

using syntax::Delimiter;
using syntax::Spacing;
using syntax::Token;

Diagnostic::Diagnostic() = default;
Diagnostic::Diagnostic(const ParseError& e) : message(e.message()) {
  spans.push_back(e.span());
  for (size_t i = 1; i < e.entries().size(); ++i) {
    children.push_back(Diagnostic::error(e.entries()[i].span, e.entries()[i].message));
  }
}
Diagnostic::Diagnostic(Diagnostic&& other) noexcept = default;
// The children copied one by one and moved in, through the push that the
// unit compiles already, instead of the code of a copied vector.
Diagnostic::Diagnostic(const Diagnostic& other) : level(other.level), message(other.message), spans(other.spans) {
  for (const Diagnostic& c : other.children) children.push_back(Diagnostic(c));
}
Diagnostic& Diagnostic::operator=(Diagnostic&& other) noexcept = default;
// A copy, then a move: the same value, without the code of a copy-assigned
// vector of diagnostics, compiled for this alone.
Diagnostic& Diagnostic::operator=(const Diagnostic& other) {
  if (this != &other) *this = Diagnostic(other);
  return *this;
}
Diagnostic::~Diagnostic() = default;

Diagnostic Diagnostic::error(Span span, std::string message) {
  Diagnostic d;
  d.level = Level::Error;
  d.message = std::move(message);
  d.spans.push_back(span);
  return d;
}

Diagnostic Diagnostic::error(Span span, const char* message, const char* help) {
  Diagnostic d = error(span, std::string(message));
  d.help(std::string(help));
  return d;
}

Diagnostic& Diagnostic::help(std::string message) {
  Diagnostic child;
  child.level = Level::Help;
  child.message = std::move(message);
  children.push_back(std::move(child));
  return *this;
}

Diagnostic& Diagnostic::note(Span span, std::string message) {
  Diagnostic child;
  child.level = Level::Note;
  child.message = std::move(message);
  child.spans.push_back(span);
  children.push_back(std::move(child));
  return *this;
}

namespace {

// Select-graphic-rendition sequences; every styled piece ends with kReset.
constexpr std::string_view kBoldDefault = "\x1b[1;39m";
constexpr std::string_view kReset = "\x1b[0m";

std::string_view level_word(Level l) {
  switch (l) {
    case Level::Error:
      return "error";
    case Level::Warning:
      return "warning";
    case Level::Note:
      return "note";
    case Level::Help:
      return "help";
  }
  return "error";
}

std::string_view level_style(Level l) {
  switch (l) {
    case Level::Error:
      return "\x1b[1;31m";
    case Level::Warning:
      return "\x1b[1;33m";
    case Level::Note:
      return "\x1b[1;32m";
    case Level::Help:
      return "\x1b[1;36m";
  }
  return "\x1b[1;31m";
}

void append_styled(std::string& out, std::string_view style, std::string_view text) {
  out += style;
  out += text;
  out += kReset;
}

// The two kinds of rendered line: the start and end markers around the
// level word, then the message. The markers are bold blue `= ` and default
// foreground `: ` for a joined line, bold blue `[` and `] ` for a tagged one.
struct LineKind {
  std::string_view start;
  std::string_view end;
};

constexpr LineKind kJoined{"\x1b[1;34m= \x1b[0m", "\x1b[39m: \x1b[0m"};
constexpr LineKind kTagged{"\x1b[1;34m[\x1b[0m", "\x1b[1;34m] \x1b[0m"};

std::string render(const LineKind& kind, Level level, std::string_view message) {
  std::string out(kind.start);
  append_styled(out, level_style(level), level_word(level));
  out += kind.end;
  append_styled(out, kBoldDefault, message);
  return out;
}

// A diagnostic without a span is a joined line, an error with one is its
// plain message, anything else with one is a tagged line.
std::string text_of(const Diagnostic& d) {
  if (d.spans.empty()) return render(kJoined, d.level, d.message);
  if (d.level == Level::Error) return d.message;
  return render(kTagged, d.level, d.message);
}

Span span_of(const Diagnostic& d) { return d.spans.empty() ? Span::call_site() : d.spans.front(); }

void append_invocation(TokenBuffer& out, Span span, std::string_view message) {
  out.push(Token::punct(':', Spacing::Joint, span));
  out.push(Token::punct(':', Spacing::Alone, span));
  out.push(Token::ident("core", span));
  out.push(Token::punct(':', Spacing::Joint, span));
  out.push(Token::punct(':', Spacing::Alone, span));
  out.push(Token::ident("compile_error", span));
  out.push(Token::punct('!', Spacing::Alone, span));
  const size_t group = out.open_group(Delimiter::Brace, span, span, span);
  out.push(Token::literal(syntax::escape_str_literal(message), span));
  out.close_group(group);
}

}  // namespace

ParseError encode(Diagnostic d) {
  std::vector<ParseError::Entry> entries;
  std::string text = text_of(d);
  Span span = span_of(d);
  for (const Diagnostic& child : d.children) {
    if (child.spans.empty()) {
      text += '\n';
      text += text_of(child);
    } else {
      entries.push_back({span, std::move(text)});
      span = span_of(child);
      text = text_of(child);
    }
  }
  entries.push_back({span, std::move(text)});
  return ParseError(std::move(entries));
}

Diagnostic restyle(Diagnostic d) {
  auto styled = [](std::string& message) {
    std::string out;
    append_styled(out, kBoldDefault, message);
    message = std::move(out);
  };
  if (d.level != Level::Error && !d.spans.empty()) styled(d.message);
  for (Diagnostic& child : d.children) {
    if (child.spans.empty() || child.level != Level::Error) styled(child.message);
    child.children.clear();
  }
  return d;
}

TokenBuffer emit_item(Diagnostic d) {
  const ParseError entries = encode(std::move(d));
  TokenBuffer out;
  for (const ParseError::Entry& entry : entries.entries()) {
    append_invocation(out, entry.span, entry.message);
  }
  return out;
}

TokenBuffer emit_expr(Diagnostic d) {
  const ParseError entries = encode(std::move(d));
  TokenBuffer out;
  const size_t block = out.open_group(Delimiter::Brace, Span::call_site(), Span::call_site(), Span::call_site());
  // The last invocation is the block's value: the compiler gives the block
  // the type of an error, which fits wherever the macro stands, so the
  // errors come alone (a final `;` would make the block `()`, and every
  // place that wants another type would report a mismatch of its own).
  // Only the host's report of a failure of the plug-in itself (lib.rs
  // `internal_error`) ends with a `;`, and may bring such a mismatch along.
  const auto& list = entries.entries();
  for (size_t i = 0; i < list.size(); ++i) {
    append_invocation(out, list[i].span, list[i].message);
    if (i + 1 < list.size()) out.push(Token::punct(';', Spacing::Alone, list[i].span));
  }
  out.close_group(block);
  return out;
}

}  // namespace gulm::diagnostic
