#include "diagnostic.h"

#include <optional>
#include <string_view>
#include <utility>

#include "../syntax/quote.h"

namespace gulm::diagnostic {

using syntax::Delimiter;
using syntax::Spacing;
using syntax::Token;

Diagnostic::Diagnostic() = default;
Diagnostic::Diagnostic(Diagnostic&& other) noexcept = default;
Diagnostic::Diagnostic(const Diagnostic& other) = default;
Diagnostic& Diagnostic::operator=(Diagnostic&& other) noexcept = default;
Diagnostic& Diagnostic::operator=(const Diagnostic& other) = default;
Diagnostic::~Diagnostic() = default;

Diagnostic Diagnostic::error(Span span, std::string message) {
  Diagnostic d;
  d.level = Level::Error;
  d.message = std::move(message);
  d.spans.push_back(span);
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
    case Level::Error: return "error";
    case Level::Warning: return "warning";
    case Level::Note: return "note";
    case Level::Help: return "help";
  }
  return "error";
}

std::string_view level_style(Level l) {
  switch (l) {
    case Level::Error: return "\x1b[1;31m";
    case Level::Warning: return "\x1b[1;33m";
    case Level::Note: return "\x1b[1;32m";
    case Level::Help: return "\x1b[1;36m";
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

// Length of the UTF-8 white space character at the start of `s`, 0 if there
// is none (the Unicode White_Space property).
size_t leading_space_len(std::string_view s) {
  if (s.empty()) return 0;
  const unsigned char b = static_cast<unsigned char>(s[0]);
  if (b == ' ' || (b >= '\t' && b <= '\r')) return 1;
  if (b < 0x80) return 0;
  size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (n == 1 || n > s.size()) return 0;
  uint32_t cp = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
  const bool space = cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
                     cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
                     cp == 0x3000;
  return space ? n : 0;
}

std::string_view trim_start(std::string_view s) {
  while (size_t n = leading_space_len(s)) s.remove_prefix(n);
  return s;
}

struct RecognisedLine {
  bool tagged;
  Level level;
  std::string message;
};

std::optional<RecognisedLine> recognise_as(std::string_view s, const LineKind& kind, bool tagged) {
  if (!s.starts_with(kind.start)) return std::nullopt;
  const size_t end = s.find(kind.end, kind.start.size());
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view between = s.substr(kind.start.size(), end - kind.start.size());
  Level level;
  if (between.find("error") != std::string_view::npos) {
    level = Level::Error;
  } else if (between.find("warning") != std::string_view::npos) {
    level = Level::Warning;
  } else if (between.find("note") != std::string_view::npos) {
    level = Level::Note;
  } else if (between.find("help") != std::string_view::npos) {
    level = Level::Help;
  } else {
    return std::nullopt;
  }
  return RecognisedLine{tagged, level, std::string(s.substr(end + kind.end.size()))};
}

std::optional<RecognisedLine> recognise(std::string_view line) {
  const std::string_view s = trim_start(line);
  if (auto r = recognise_as(s, kJoined, false)) return r;
  return recognise_as(s, kTagged, true);
}

// Splits at LF, dropping a CR right before an LF; a final LF ends the last
// line rather than starting an empty one, and an empty text has no lines.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
      f(text);
      return;
    }
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    f(line);
    text.remove_prefix(nl + 1);
  }
}

Diagnostic make(Level level, std::string message, std::optional<Span> span) {
  Diagnostic d;
  d.level = level;
  d.message = std::move(message);
  if (span) d.spans.push_back(*span);
  return d;
}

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

Diagnostic decode(ParseError e) {
  std::optional<Diagnostic> result;
  for (const ParseError::Entry& entry : e.entries()) {
    for_each_line(entry.message, [&](std::string_view line) {
      std::optional<RecognisedLine> r = recognise(line);
      if (r && r->tagged) {
        Diagnostic d = make(r->level, std::move(r->message), entry.span);
        if (!result) {
          result = std::move(d);
        } else {
          result->children.push_back(std::move(d));
        }
      } else if (r) {
        // A joined line belongs to the line before it; with none, it is lost.
        if (result) result->children.push_back(make(r->level, std::move(r->message), std::nullopt));
      } else if (!result) {
        result = Diagnostic::error(entry.span, std::string(line));
      } else {
        result->children.push_back(make(Level::Error, std::string(line), entry.span));
      }
    });
  }
  if (!result) return Diagnostic::error(e.span(), e.message());
  return std::move(*result);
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
  const size_t block = out.open_group(Delimiter::Brace, Span::call_site(), Span::call_site(),
                                      Span::call_site());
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
