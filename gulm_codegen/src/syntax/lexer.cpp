#include "lexer.h"

#include <cstdio>
#include <optional>
#include <utility>

namespace gulm::syntax {

std::string SourceMap::at(Span s) const {
  const Loc l = loc(s);
  if (l.line == 0) return "call site";
  return std::to_string(l.line) + ":" + std::to_string(l.col);
}

namespace {

using Loc = SourceMap::Loc;

// Stands for "no character": the end of the input.
constexpr uint32_t kEof = 0x110000;

// The code point at byte `p` of `s` and its length in bytes; length 0 at the
// end. A malformed sequence reads as one U+FFFD byte.
std::pair<uint32_t, size_t> decode(std::string_view s, size_t p) {
  if (p >= s.size()) return {kEof, 0};
  const unsigned char b = static_cast<unsigned char>(s[p]);
  if (b < 0x80) return {b, 1};
  const size_t n = b >= 0xF8 ? 0 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (n == 0 || p + n > s.size()) return {0xFFFD, 1};
  uint32_t cp = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    const unsigned char c = static_cast<unsigned char>(s[p + k]);
    if ((c & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, n};
}

// Rust's whitespace: Pattern_White_Space.
bool is_whitespace(uint32_t c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0x200E || c == 0x200F ||
         c == 0x2028 || c == 0x2029;
}

bool is_digit(uint32_t c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(uint32_t c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Non-ASCII characters that cannot be part of an identifier. This is a
// coarse stand-in for XID_Start/XID_Continue: controls, Latin-1 symbols,
// general punctuation, arrows and mathematical and technical symbols, box
// drawing and dingbats, CJK punctuation, full-width ASCII punctuation,
// emoji, specials, and lone surrogates or malformed bytes (U+FFFD).
bool is_non_ascii_symbol(uint32_t c) {
  if (c >= 0x80 && c <= 0xBF) return c != 0xAA && c != 0xB5 && c != 0xBA;
  if (c == 0xD7 || c == 0xF7) return true;
  if (c >= 0x2000 && c <= 0x206F) return c != 0x203F && c != 0x2040 && c != 0x2054;
  if (c >= 0x2190 && c <= 0x2BFF) return true;
  if ((c >= 0x3000 && c <= 0x3004) || (c >= 0x3008 && c <= 0x3020) || c == 0x3030) return true;
  if (c >= 0xD800 && c <= 0xDFFF) return true;
  if (c >= 0xFF01 && c <= 0xFF0F) return true;
  if ((c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40 && c != 0xFF3F)) return true;
  if (c >= 0xFF5B && c <= 0xFF65) return true;
  if (c >= 0xFFF0 && c <= 0xFFFF) return true;
  if (c >= 0x1F000 && c <= 0x1FAFF) return true;
  return false;
}

bool is_id_start(uint32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return c != kEof && !is_whitespace(c) && !is_non_ascii_symbol(c);
}

bool is_id_continue(uint32_t c) { return is_id_start(c) || is_digit(c); }

// Characters that make up operators: each is one punctuation token. The
// quote is not among them: it always starts a lifetime or a literal.
bool is_op_char(uint32_t c) {
  switch (c) {
    case '=': case '<': case '>': case '!': case '~': case '+': case '-': case '*':
    case '/': case '%': case '^': case '&': case '|': case '@': case '.': case ',':
    case ';': case ':': case '#': case '$': case '?':
      return true;
    default:
      return false;
  }
}

std::string describe(uint32_t c) {
  if (c > 0x20 && c < 0x7F) return std::string("`") + static_cast<char>(c) + "`";
  char buf[24];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

enum class DocStyle { None, Outer, Inner };

// Doc style of a `//` comment starting at byte `p` of `s`.
DocStyle line_doc_style(std::string_view s, size_t p) {
  const char c2 = p + 2 < s.size() ? s[p + 2] : 0;
  const char c3 = p + 3 < s.size() ? s[p + 3] : 0;
  if (c2 == '/' && c3 != '/') return DocStyle::Outer;
  if (c2 == '!') return DocStyle::Inner;
  return DocStyle::None;
}

// Doc style of a `/*` comment starting at byte `p` of `s` (`/**/` and `/***`
// are plain comments).
DocStyle block_doc_style(std::string_view s, size_t p) {
  const char c2 = p + 2 < s.size() ? s[p + 2] : 0;
  const char c3 = p + 3 < s.size() ? s[p + 3] : 0;
  if (c2 == '*' && c3 != '*' && c3 != '/') return DocStyle::Outer;
  if (c2 == '!') return DocStyle::Inner;
  return DocStyle::None;
}

// The byte after the block comment whose `/*` is at `p`, or npos when it is
// not closed.
size_t block_comment_end(std::string_view s, size_t p) {
  size_t depth = 0;
  while (p + 1 < s.size()) {
    if (s[p] == '/' && s[p + 1] == '*') {
      ++depth;
      p += 2;
    } else if (s[p] == '*' && s[p + 1] == '/') {
      p += 2;
      if (--depth == 0) return p;
    } else {
      ++p;
    }
  }
  return std::string_view::npos;
}

// A `#!` at the very start is a shebang line unless what follows it (past
// blanks and plain comments) is `[`, which makes it an inner attribute.
bool starts_with_shebang(std::string_view s) {
  if (s.substr(0, 2) != "#!") return false;
  size_t p = 2;
  while (p < s.size()) {
    const auto [c, len] = decode(s, p);
    if (is_whitespace(c)) {
      p += len;
    } else if (s.substr(p, 2) == "//" && line_doc_style(s, p) == DocStyle::None) {
      const size_t nl = s.find('\n', p);
      p = nl == std::string_view::npos ? s.size() : nl;
    } else if (s.substr(p, 2) == "/*" && block_doc_style(s, p) == DocStyle::None) {
      const size_t end = block_comment_end(s, p);
      p = end == std::string_view::npos ? s.size() : end;
    } else {
      break;
    }
  }
  return !(p < s.size() && s[p] == '[');
}

// The source with a byte order mark removed and every CR LF turned into LF,
// as the compiler reads it.
std::string normalize(std::string_view src) {
  if (src.substr(0, 3) == "\xEF\xBB\xBF") src.remove_prefix(3);
  std::string out;
  out.reserve(src.size());
  for (size_t i = 0; i < src.size(); ++i) {
    if (src[i] == '\r' && i + 1 < src.size() && src[i + 1] == '\n') continue;
    out += src[i];
  }
  return out;
}

class Lexer {
 public:
  Lexer(std::string_view src, SourceMap& map) : s_(src), map_(map) {}

  Result<TokenBuffer> run() {
    if (starts_with_shebang(s_)) {
      while (!eof() && first() != '\n') bump();
    }
    while (!eof()) {
      if (!token()) return std::move(*err_);
    }
    if (!open_.empty()) {
      const OpenDelim& o = open_.back();
      fail(o.loc, std::string("unclosed delimiter `") + o.ch + "`");
      return std::move(*err_);
    }
    return std::move(out_);
  }

 private:
  struct OpenDelim {
    size_t index;
    char ch;
    Loc loc;
  };

  // --- cursor ---------------------------------------------------------------
  bool eof() const { return i_ >= s_.size(); }
  // The code point `n` characters ahead, kEof past the end.
  uint32_t nth(size_t n) const {
    size_t p = i_;
    for (size_t k = 0; k < n; ++k) {
      const size_t len = decode(s_, p).second;
      if (len == 0) return kEof;
      p += len;
    }
    return decode(s_, p).first;
  }
  uint32_t first() const { return nth(0); }
  uint32_t second() const { return nth(1); }
  uint32_t third() const { return nth(2); }
  Loc here() const { return {line_, col_}; }
  void bump() {
    const auto [c, len] = decode(s_, i_);
    if (len == 0) return;
    i_ += len;
    if (c == '\n') {
      ++line_;
      col_ = 1;
    } else {
      ++col_;
    }
  }
  void bump(size_t n) {
    for (size_t k = 0; k < n; ++k) bump();
  }
  void eat_while(bool (*pred)(uint32_t)) {
    while (!eof() && pred(first())) bump();
  }

  bool fail(Loc at, std::string message) {
    const Span span = map_.add(at);
    err_.emplace(span, map_.at(span) + ": " + message);
    return false;
  }

  // --- tokens ---------------------------------------------------------------
  bool token() {
    const Loc loc = here();
    const uint32_t c = first();
    if (is_whitespace(c)) {
      bump();
      return true;
    }
    if (c == '/' && second() == '/') return line_comment(loc);
    if (c == '/' && second() == '*') return block_comment(loc);
    if (c == 'r' && second() == '#' && is_id_start(third())) return raw_ident(loc);
    if (c == 'r' && (second() == '#' || second() == '"')) return raw_string(loc, 1);
    if (c == 'b' && second() == '\'') return quoted_char(loc, 1, "unterminated byte constant");
    if ((c == 'b' || c == 'c') && second() == '"') {
      return double_quoted(loc, 1,
                           c == 'b' ? "unterminated double quote byte string"
                                    : "unterminated C string");
    }
    if ((c == 'b' || c == 'c') && second() == 'r' && (third() == '"' || third() == '#')) {
      return raw_string(loc, 2);
    }
    if (is_id_start(c)) return ident(loc);
    if (is_digit(c)) return number(loc);
    if (c == '\'') return lifetime_or_char(loc);
    if (c == '"') return double_quoted(loc, 0, "unterminated double quote string");
    switch (c) {
      case '(': return open(loc, Delimiter::Parenthesis, '(');
      case '[': return open(loc, Delimiter::Bracket, '[');
      case '{': return open(loc, Delimiter::Brace, '{');
      case ')': return close(loc, Delimiter::Parenthesis, ')');
      case ']': return close(loc, Delimiter::Bracket, ']');
      case '}': return close(loc, Delimiter::Brace, '}');
      default: break;
    }
    if (is_op_char(c)) return punct(loc);
    return fail(loc, "unknown start of token: " + describe(c));
  }

  bool line_comment(Loc loc) {
    const size_t start = i_;
    const DocStyle style = line_doc_style(s_, i_);
    while (!eof() && first() != '\n') bump();
    if (style != DocStyle::None) doc(loc, style, s_.substr(start + 3, i_ - start - 3));
    return true;
  }

  bool block_comment(Loc loc) {
    const size_t start = i_;
    const DocStyle style = block_doc_style(s_, i_);
    const size_t end = block_comment_end(s_, i_);
    if (end == std::string_view::npos) {
      return fail(loc, style == DocStyle::None ? "unterminated block comment"
                                               : "unterminated block doc-comment");
    }
    while (i_ < end) bump();
    if (style != DocStyle::None) doc(loc, style, s_.substr(start + 3, end - 2 - (start + 3)));
    return true;
  }

  // `#[doc = r"…"]` (`#![…]` for an inner comment), every token at `loc`. The
  // raw string has just enough `#`s that no `"` followed by them occurs in
  // the text.
  void doc(Loc loc, DocStyle style, std::string_view text) {
    size_t hashes = 0;
    size_t run = 0;  // `"` and the `#`s after it, so far
    for (char ch : text) {
      run = ch == '"' ? 1 : (ch == '#' && run > 0) ? run + 1 : 0;
      if (run > hashes) hashes = run;
    }
    std::string lit = "r";
    lit.append(hashes, '#');
    lit += '"';
    lit += text;
    lit += '"';
    lit.append(hashes, '#');

    out_.push(Token::punct('#', Spacing::Alone, map_.add(loc)));
    if (style == DocStyle::Inner) out_.push(Token::punct('!', Spacing::Alone, map_.add(loc)));
    const Span whole = map_.add(loc);
    const Span open = map_.add(loc);
    const Span close = map_.add(loc);
    const size_t g = out_.open_group(Delimiter::Bracket, whole, open, close);
    out_.push(Token::ident("doc", map_.add(loc)));
    out_.push(Token::punct('=', Spacing::Alone, map_.add(loc)));
    out_.push(Token::literal(lit, map_.add(loc)));
    out_.close_group(g);
  }

  bool open(Loc loc, Delimiter d, char ch) {
    const Span whole = map_.add(loc);
    const Span open = map_.add(loc);
    open_.push_back({out_.size(), ch, loc});
    out_.push(Token::open(d, whole, open, Span::call_site()));
    bump();
    return true;
  }

  bool close(Loc loc, Delimiter d, char ch) {
    if (open_.empty()) return fail(loc, std::string("unexpected closing delimiter `") + ch + "`");
    const OpenDelim o = open_.back();
    if (out_[o.index].delim != d) {
      return fail(loc, std::string("mismatched closing delimiter `") + ch + "` for `" + o.ch +
                           "` opened at " + std::to_string(o.loc.line) + ":" +
                           std::to_string(o.loc.col));
    }
    open_.pop_back();
    const Span span = map_.add(loc);
    out_.tokens_mut()[o.index].span_close = span;
    out_.push(Token::close(d, span));
    bump();
    return true;
  }

  bool punct(Loc loc) {
    const char ch = static_cast<char>(first());
    bump();
    // Joint when the next token, with nothing in between, is punctuation
    // too; a `/` that starts a comment is not.
    const uint32_t next = first();
    const bool joint =
        is_op_char(next) && !(next == '/' && (second() == '/' || second() == '*'));
    out_.push(Token::punct(ch, joint ? Spacing::Joint : Spacing::Alone, map_.add(loc)));
    return true;
  }

  bool ident(Loc loc) {
    const size_t start = i_;
    eat_while(is_id_continue);
    const std::string_view text = s_.substr(start, i_ - start);
    const uint32_t next = first();
    // `name#` is reserved from the 2021 edition on, but older crates use it
    // (`#a#b` in quasi-quotes), so it lexes as the identifier and a `#`.
    if (next == '"' || next == '\'') {
      return fail(loc, "prefix `" + std::string(text) + "` is unknown");
    }
    out_.push(Token::ident(text, map_.add(loc)));
    return true;
  }

  bool raw_ident(Loc loc) {
    const size_t start = i_;
    bump(2);
    eat_while(is_id_continue);
    const std::string_view text = s_.substr(start, i_ - start);
    const std::string_view name = text.substr(2);
    if (name == "_" || name == "self" || name == "super" || name == "crate" || name == "Self") {
      return fail(loc, "`" + std::string(name) + "` cannot be a raw identifier");
    }
    out_.push(Token::ident(text, map_.add(loc)));
    return true;
  }

  // An identifier right after a literal is its suffix.
  void suffix() {
    if (is_id_start(first())) eat_while(is_id_continue);
  }

  bool push_literal(Loc loc, size_t start) {
    out_.push(Token::literal(s_.substr(start, i_ - start), map_.add(loc)));
    return true;
  }

  bool double_quoted(Loc loc, size_t prefix, const char* unterminated) {
    const size_t start = i_;
    bump(prefix + 1);
    for (;;) {
      if (eof()) return fail(loc, unterminated);
      const uint32_t c = first();
      bump();
      if (c == '"') break;
      if (c == '\\') bump();  // the escaped character, `\` and `"` included
    }
    suffix();
    return push_literal(loc, start);
  }

  bool raw_string(Loc loc, size_t prefix) {
    const size_t start = i_;
    bump(prefix);
    size_t hashes = 0;
    while (first() == '#') {
      bump();
      ++hashes;
    }
    if (hashes > 255) {
      return fail(loc,
                  "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols");
    }
    if (first() != '"') {
      return fail(here(), "found invalid character; only `#` is allowed in raw string delimitation");
    }
    bump();
    for (;;) {
      if (eof()) return fail(loc, "unterminated raw string");
      const uint32_t c = first();
      bump();
      if (c != '"') continue;
      size_t n = 0;
      while (n < hashes && first() == '#') {
        bump();
        ++n;
      }
      if (n == hashes) break;
    }
    suffix();
    return push_literal(loc, start);
  }

  // The rest of a character literal after its opening quote. False when the
  // literal is not closed on its line.
  bool single_quoted_rest() {
    if (second() == '\'' && first() != '\\') {
      bump(2);
      return true;
    }
    for (;;) {
      const uint32_t c = first();
      if (c == '\'') {
        bump();
        return true;
      }
      if (c == '/' || c == kEof || (c == '\n' && second() != '\'')) return false;
      bump();
      if (c == '\\') bump();
    }
  }

  bool quoted_char(Loc loc, size_t prefix, const char* unterminated) {
    const size_t start = i_;
    bump(prefix + 1);
    if (first() == '\'') return fail(loc, "empty character literal");
    if (!single_quoted_rest()) return fail(loc, unterminated);
    suffix();
    return push_literal(loc, start);
  }

  bool lifetime_or_char(Loc loc) {
    const uint32_t c1 = second();
    const uint32_t c2 = third();
    // `'x'` is a character; so is anything that cannot start an identifier.
    if (c2 == '\'' || !(is_id_start(c1) || is_digit(c1))) {
      return quoted_char(loc, 0, "unterminated character literal");
    }
    const size_t start = i_;
    bump();  // the quote
    const Loc name_loc = here();
    const size_t name_start = i_;
    if (c1 == 'r' && c2 == '#' && is_id_start(nth(2))) bump(2);  // `'r#name`
    const bool starts_with_number = is_digit(first());
    bump();
    eat_while(is_id_continue);
    if (first() == '\'') {
      // `'ab'`: a quoted text that is not a character
      return fail(loc, "character literal may only contain one codepoint: " +
                           std::string(s_.substr(start, i_ + 1 - start)));
    }
    if (starts_with_number) return fail(loc, "lifetimes cannot start with a number");
    if (first() == '#') return fail(loc, "unknown prefix on lifetime");
    out_.push(Token::punct('\'', Spacing::Joint, map_.add(loc)));
    out_.push(Token::ident(s_.substr(name_start, i_ - name_start), map_.add(name_loc)));
    return true;
  }

  // Digits and `_`; true when there was at least one digit.
  bool eat_digits(bool hex) {
    bool any = false;
    for (;;) {
      const uint32_t c = first();
      if (c == '_') {
        bump();
      } else if (hex ? is_hex_digit(c) : is_digit(c)) {
        any = true;
        bump();
      } else {
        return any;
      }
    }
  }

  // After `e` or `E`: an optional sign and the digits.
  bool exponent(Loc loc) {
    bump();
    if (first() == '+' || first() == '-') bump();
    if (!eat_digits(false)) return fail(loc, "expected at least one digit in exponent");
    return true;
  }

  bool number(Loc loc) {
    const size_t start = i_;
    const char* base = nullptr;  // name of a non-decimal base
    const uint32_t d0 = first();
    bump();
    if (d0 == '0' && (first() == 'b' || first() == 'o' || first() == 'x')) {
      const uint32_t b = first();
      base = b == 'b' ? "binary" : b == 'o' ? "octal" : "hexadecimal";
      bump();
      if (!eat_digits(b == 'x')) return fail(loc, "no valid digits found for number");
    } else {
      eat_digits(false);
    }
    bool is_float = false;
    // `1.` is a float unless a range (`1..2`) or a field or method (`1.foo`)
    // follows.
    if (first() == '.' && second() != '.' && !is_id_start(second())) {
      is_float = true;
      bump();
      if (is_digit(first())) {
        eat_digits(false);
        if ((first() == 'e' || first() == 'E') && !exponent(loc)) return false;
      }
    } else if (first() == 'e' || first() == 'E') {
      is_float = true;
      if (!exponent(loc)) return false;
    }
    if (is_float && base) return fail(loc, std::string(base) + " float literal is not supported");
    suffix();
    return push_literal(loc, start);
  }

  std::string_view s_;
  SourceMap& map_;
  size_t i_ = 0;
  uint32_t line_ = 1;
  uint32_t col_ = 1;
  TokenBuffer out_;
  std::vector<OpenDelim> open_;
  std::optional<ParseError> err_;
};

}  // namespace

Result<TokenBuffer> lex(std::string_view src, SourceMap& map) {
  const std::string text = normalize(src);
  return Lexer(text, map).run();
}

}  // namespace gulm::syntax
