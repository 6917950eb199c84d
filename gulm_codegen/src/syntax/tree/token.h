// The token model: spans, tokens and the flat token buffer.
//
// A token stream is held flat: a group is an `Open` token, its content, and a
// `Close` token; the `Open` knows where its `Close` is, so skipping a group is
// one step. Spans are opaque indices into a table kept by whoever produced the
// tokens (the compiler bridge, or the lexer's `SourceMap`); index 0 is always
// the call site of the macro being expanded.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace gulm::syntax {

// Whether `word` is a strict or reserved keyword of the language, or `_`.
bool is_keyword(std::string_view word);
// Whether `word` is a keyword that begins or joins a construct (`fn`, `as`,
// `match` …), as opposed to one that stands for a value or a path (`self`,
// `Self`, `super`, `true`, `false`, `_`) or is only reserved (`abstract`,
// `do`, `try` …). Printers space after these as after a keyword.
bool is_syntax_keyword(std::string_view word);
// Words that the language reserved only from the 2018 edition on; older code
// uses them as names, so the readers take them as names where one stands.
inline bool is_edition_keyword(std::string_view w) { return w == "async" || w == "await" || w == "dyn" || w == "try"; }

// The characters of an identifier or a literal. Texts are interned: the
// characters are stored once in the innermost `Scope` open on the thread that
// creates them (scope.h), so a `Text` is one pointer, copied for free,
// readable from any thread, and valid until that scope ends (for ever when
// no scope is open). Equal texts made in the same scope share their storage,
// so comparing two of them is mostly a pointer comparison.
class Text {
 public:
  Text() : p_(kEmpty + kHeader) {}
  explicit Text(std::string_view s) : p_(intern(s)) {}
  Text& operator=(std::string_view s) {
    p_ = intern(s);
    return *this;
  }
  Text& operator=(const std::string& s) { return *this = std::string_view(s); }
  Text& operator=(const char* s) { return *this = std::string_view(s); }

  const char* data() const { return p_; }
  size_t size() const { return size_at(p_); }
  bool empty() const { return size() == 0; }
  char operator[](size_t i) const { return p_[i]; }
  std::string_view view() const { return {p_, size()}; }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  size_t find(char c, size_t from = 0) const { return view().find(c, from); }
  size_t find(std::string_view s, size_t from = 0) const { return view().find(s, from); }
  // `is_keyword` of the text, worked out once when it was interned.
  bool is_keyword() const { return (flags_at(p_) & kKeyword) != 0; }

  friend bool operator==(Text a, Text b) { return a.p_ == b.p_ || a.view() == b.view(); }
  friend bool operator==(Text a, std::string_view b) {
    const size_t n = a.size();
    return n == b.size() && (n == 0 || (a.p_[0] == b[0] && std::memcmp(a.p_, b.data(), n) == 0));
  }
  friend std::string operator+(const std::string& a, Text b) { return std::string(a) += b.view(); }
  friend std::string operator+(std::string&& a, Text b) { return std::move(a) += b.view(); }
  friend std::string operator+(const char* a, Text b) { return std::string(a) += b.view(); }
  friend std::string operator+(Text a, const std::string& b) { return a.str() += b; }
  friend std::string operator+(Text a, const char* b) { return a.str() += b; }
  friend std::string& operator+=(std::string& a, Text b) { return a += b.view(); }
  // For any output stream (a template, so this header needs no <ostream>).
  template <class OStream>
  friend auto operator<<(OStream& os, Text t) -> decltype(os << std::string_view()) {
    return os << t.view();
  }

  // Interned characters are preceded by a header of two 32-bit numbers,
  // the flags and the count, and followed by a NUL.
  static constexpr size_t kHeader = 2 * sizeof(uint32_t);
  static constexpr uint32_t kKeyword = 1;
  static size_t size_at(const char* chars) {
    uint32_t n;
    std::memcpy(&n, chars - sizeof n, sizeof n);
    return n;
  }
  static uint32_t flags_at(const char* chars) {
    uint32_t f;
    std::memcpy(&f, chars - kHeader, sizeof f);
    return f;
  }

 private:
  const char* p_;

  alignas(8) static constexpr char kEmpty[kHeader + 1] = {};
  static const char* intern(std::string_view s);
};

struct Span {
  uint32_t id = 0;

  static constexpr uint32_t kExpansionBit = 0x80000000u;

  static constexpr Span call_site() { return Span{0}; }
  // This span's location with the hygiene of the call site: the compiler
  // then counts the token as generated (its lints spare it) but reports
  // errors at this span's place in the user's source.
  constexpr Span in_expansion() const { return Span{id | kExpansionBit}; }
  constexpr bool is_call_site() const { return id == 0; }
  friend constexpr bool operator==(Span a, Span b) { return a.id == b.id; }
  friend constexpr bool operator!=(Span a, Span b) { return a.id != b.id; }
};

enum class TokenKind : uint8_t { Ident, Punct, Literal, Open, Close };
enum class Delimiter : uint8_t { Parenthesis, Brace, Bracket, None };
enum class Spacing : uint8_t { Alone, Joint };

// The characters of a delimiter (`(` and `)` …); 0 for an invisible group.
char open_char(Delimiter d);
char close_char(Delimiter d);

// Sentinel for `Token::host_index` and `Token::match` when there is none.
inline constexpr uint32_t kNoIndex = 0xffffffffu;

struct Token {
  TokenKind kind = TokenKind::Punct;
  Delimiter delim = Delimiter::Parenthesis;  // Open and Close
  Spacing spacing = Spacing::Alone;          // Punct
  char ch = 0;                               // Punct
  // Ident, Punct, Literal: the token's span. Open: the whole group's span.
  // Close: the closing delimiter's span.
  Span span;
  Span span_open;   // Open: the opening delimiter's span
  Span span_close;  // Open: the closing delimiter's span
  // Open: index of the matching Close in its buffer; Close: index of the Open.
  uint32_t match = kNoIndex;
  // Literal and Open: the host's number of the literal or the group, in the
  // order the host handed them over (literals and groups are numbered
  // apart), so that the bridge can give back the host's own object: its
  // literal, or a group that came through unchanged. kNoIndex for literals
  // and groups made here.
  uint32_t host_index = kNoIndex;
  // Ident: the identifier as it prints (a raw one with its `r#`).
  // Literal: the literal's source text.
  Text text;

  static Token ident(std::string_view name, Span span = {});
  static Token punct(char c, Spacing spacing = Spacing::Alone, Span span = {});
  static Token literal(std::string_view text, Span span = {});
  static Token open(Delimiter d, Span whole = {}, Span open = {}, Span close = {});
  static Token close(Delimiter d, Span span = {});

  bool is_ident() const { return kind == TokenKind::Ident; }
  bool is_ident(std::string_view s) const { return kind == TokenKind::Ident && text == s; }
  bool is_punct() const { return kind == TokenKind::Punct; }
  bool is_punct(char c) const { return kind == TokenKind::Punct && ch == c; }
  bool is_literal() const { return kind == TokenKind::Literal; }
  bool is_open() const { return kind == TokenKind::Open; }
  bool is_open(Delimiter d) const { return kind == TokenKind::Open && delim == d; }
  bool is_close() const { return kind == TokenKind::Close; }
  bool joint() const { return spacing == Spacing::Joint; }
};

// A flat sequence of tokens with balanced Open/Close pairs whose `match`
// fields are filled in. It is the input of every reader and the output of
// printing and of the quasi-quoting builder.
class TokenBuffer {
 public:
  TokenBuffer() = default;

  const std::vector<Token>& tokens() const { return toks_; }
  std::vector<Token>& tokens_mut() { return toks_; }
  size_t size() const { return toks_.size(); }
  bool empty() const { return toks_.empty(); }
  const Token& operator[](size_t i) const { return toks_[i]; }

  // Appending keeps the Open/Close links up to date.
  void push(const Token& t) {
    if (t.kind == TokenKind::Open || t.kind == TokenKind::Close) return push_group_token(Token(t));
    toks_.push_back(t);
  }
  void push(Token&& t) {
    if (t.kind == TokenKind::Open || t.kind == TokenKind::Close) return push_group_token(std::move(t));
    toks_.push_back(std::move(t));
  }
  void append(const TokenBuffer& other);
  void append(TokenBuffer&& other);
  // Opens a group; returns its index for `close_group`.
  size_t open_group(Delimiter d, Span whole = {}, Span open = {}, Span close = {});
  void close_group(size_t open_index);

  // Links every Open with its Close. Returns false when the tokens are not
  // balanced (the buffer is then left unlinked).
  bool link();

  void reserve(size_t n) { toks_.reserve(n); }
  void clear() {
    toks_.clear();
    open_stack_.clear();
  }

 private:
  void push_group_token(Token&& t);

  std::vector<Token> toks_;
  std::vector<uint32_t> open_stack_;
};

// Renders tokens as source text, one blank between tokens that are not joined
// (punctuation with joint spacing is written tight against what follows, and
// nothing stands inside an invisible group's delimiters). For tests and
// tools (inspect.cpp, which the plug-in leaves out); the compiler never sees
// this text.
std::string to_string(const TokenBuffer& tokens);
std::string to_string(const Token* begin, const Token* end);

// Compares the token trees of two buffers: kinds, text, delimiters, spacing
// of punctuation and, when `with_spans` holds, every span. For tests and
// tools, as `to_string`.
bool same_tokens(const TokenBuffer& a, const TokenBuffer& b, bool with_spans);

}  // namespace gulm::syntax
