// The quasi-quoting builder.
//
// Tokens are appended at a default span (the call site unless given), or at
// an explicit one. `code` reads a template written as Rust source is, with
// tokens separated by blanks, `( … )`, `[ … ]` and `{ … }` as groups,
// identifiers and punctuation literal, and `$0`, `$1` … standing for the
// interpolated arguments. Multi-character operators (`::`, `=>`, `->`, `..=`)
// are appended as joint punctuation so that rustc reads one token.
//
// A template is a template argument, `q.code<"if $0 { $1 }">(cond, arm)`, so
// that it is read while the plug-in is compiled: a hole without an argument,
// an argument that no hole uses, a `$` that is no hole and a closing
// delimiter of the wrong kind do not compile, and what is left for each
// expansion is walking a table of tokens in static storage. A template may
// leave groups open for a later one, or close groups opened before it (a
// chain of `else {` closes all of them at its end); the builder checks those
// closings against the groups it has open, and `take` checks that none is
// left open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../tree/node.h"
#include "../tree/token.h"

namespace gulm::syntax {

// One interpolated argument of `Quote::code`: a node, a token buffer, one
// token, or nothing (an empty argument). It refers to the value; the value
// must outlive the call.
class Interp {
 public:
  Interp() = default;
  Interp(const Node& n) : node_(&n) {}
  Interp(const TokenBuffer& t) : buf_(&t) {}
  Interp(const Token& t) : tok_(&t) {}
  Interp(const Node* n) : node_(n) {}  // nullptr: nothing

  void append_to(TokenBuffer& out) const;

 private:
  const Node* node_ = nullptr;
  const TokenBuffer* buf_ = nullptr;
  const Token* tok_ = nullptr;
};

namespace quote_template {

enum class OpKind : uint8_t { Open, Close, Ident, Punct, Literal, Hole };

// One token of a template, or a hole. The text points into the template's
// characters, which are in static storage.
struct Op {
  OpKind kind = OpKind::Punct;
  Delimiter delim = Delimiter::Parenthesis;  // Open and Close
  uint32_t hole = 0;                         // Hole: the argument's number
  std::string_view text;                     // Ident, Punct, Literal
};

constexpr bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\t'; }

constexpr bool is_word_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

constexpr bool is_literal_start(char c) { return (c >= '0' && c <= '9') || c == '"'; }

constexpr bool is_opening(std::string_view w) { return w.size() == 1 && (w[0] == '(' || w[0] == '[' || w[0] == '{'); }
constexpr bool is_closing(std::string_view w) { return w.size() == 1 && (w[0] == ')' || w[0] == ']' || w[0] == '}'); }

constexpr Delimiter delimiter_of(char c) {
  return c == '(' || c == ')' ? Delimiter::Parenthesis : c == '[' || c == ']' ? Delimiter::Bracket : Delimiter::Brace;
}

// Calls `each(word)` on the blank-separated words of `tmpl`.
template <class F>
constexpr void for_each_word(std::string_view tmpl, F&& each) {
  size_t i = 0;
  while (i < tmpl.size()) {
    while (i < tmpl.size() && is_blank(tmpl[i])) ++i;
    if (i >= tmpl.size()) break;
    size_t j = i;
    while (j < tmpl.size() && !is_blank(tmpl[j])) ++j;
    each(tmpl.substr(i, j - i));
    i = j;
  }
}

// The number of a hole word (`$12`), or -1 when `word` is not one.
constexpr long hole_number(std::string_view word) {
  if (word.size() < 2 || word[0] != '$') return -1;
  long k = 0;
  for (char c : word.substr(1)) {
    if (c < '0' || c > '9' || k > 1000) return -1;
    k = k * 10 + (c - '0');
  }
  return k;
}

// Whether a word holding a `"` is one whole string literal: the template
// splits at blanks, so `"a b"` would be two words and two broken tokens, and
// a word that holds a `"` after its start (`b"x"`, `r"x"`) would be read as
// an identifier.
constexpr bool whole_string_literal(std::string_view w) {
  if (w.size() < 2 || w.front() != '"' || w.back() != '"') return false;
  for (size_t i = 1; i + 1 < w.size(); ++i) {
    if (w[i] == '\\') {
      ++i;  // the escaped character, a `"` included
    } else if (w[i] == '"') {
      return false;
    }
  }
  // The last `"` must not be the escaped character of a `\`.
  size_t slashes = 0;
  while (slashes + 2 <= w.size() - 1 && w[w.size() - 2 - slashes] == '\\') ++slashes;
  return slashes % 2 == 0;
}

// What is wrong with `tmpl` as a template of `args` arguments, or null when
// nothing is. Groups it leaves open, and closings at its start of groups
// opened before it, are left to the builder, which knows its open groups.
constexpr const char* fault(std::string_view tmpl, size_t args) {
  const char* error = nullptr;
  // The delimiters opened in the template and not yet closed; deeper
  // nesting than this in one template is not worth a check.
  char open[64] = {};
  size_t depth = 0;
  uint64_t used = 0;  // holes below 64 that occur
  for_each_word(tmpl, [&](std::string_view w) {
    if (error != nullptr) return;
    if (is_opening(w)) {
      if (depth == sizeof open) {
        error = "groups nested too deep";
        return;
      }
      open[depth++] = w[0];
    } else if (is_closing(w)) {
      if (depth == 0) return;  // closes a group of the builder's
      if (delimiter_of(open[depth - 1]) != delimiter_of(w[0])) {
        error = "a closing delimiter that does not match the group";
        return;
      }
      --depth;
    } else if (w.find('"') != std::string_view::npos && !whole_string_literal(w)) {
      error = "a string literal that is not one word";
    } else if (w[0] == '$') {
      const long k = hole_number(w);
      if (k < 0) {
        error = "a `$` that is not a hole";
      } else if (static_cast<size_t>(k) >= args) {
        error = "a hole with no argument";
      } else if (k < 64) {
        used |= uint64_t(1) << k;
      }
    }
  });
  if (error != nullptr) return error;
  for (size_t k = 0; k < args && k < 64; ++k) {
    if ((used & (uint64_t(1) << k)) == 0) return "an argument that no hole uses";
  }
  return nullptr;
}

constexpr size_t op_count(std::string_view tmpl) {
  size_t n = 0;
  for_each_word(tmpl, [&](std::string_view) { ++n; });
  return n;
}

// Reads the words of `tmpl` into `ops`, which has room for all of them.
constexpr void read_ops(std::string_view tmpl, Op* ops) {
  for_each_word(tmpl, [&](std::string_view w) {
    Op& op = *ops++;
    const char c = w[0];
    if (is_opening(w)) {
      op.kind = OpKind::Open;
      op.delim = delimiter_of(c);
    } else if (is_closing(w)) {
      op.kind = OpKind::Close;
      op.delim = delimiter_of(c);
    } else if (c == '$') {
      op.kind = OpKind::Hole;
      op.hole = static_cast<uint32_t>(hole_number(w));
    } else {
      op.kind = is_word_start(c) ? OpKind::Ident : is_literal_start(c) ? OpKind::Literal : OpKind::Punct;
      op.text = w;
    }
  });
}

template <size_t N>
struct Ops {
  Op ops[N > 0 ? N : 1] = {};
  constexpr explicit Ops(std::string_view tmpl) { read_ops(tmpl, ops); }
};

// The characters of a template, as a template argument.
template <size_t N>
struct Text {
  char chars[N] = {};
  consteval Text(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) chars[i] = s[i];
  }
  constexpr std::string_view view() const { return std::string_view(chars, N - 1); }
};

// A template read once, while compiling: its tokens in static storage.
template <Text T>
struct Parsed {
  static constexpr size_t count = op_count(T.view());
  static constexpr Ops<count> ops{T.view()};
};

}  // namespace quote_template

class Quote {
 public:
  explicit Quote(Span span = Span::call_site()) : span_(span) {}

  Span span() const { return span_; }
  void set_span(Span s) { span_ = s; }

  Quote& ident(std::string_view name) { return ident(name, span_); }
  Quote& ident(std::string_view name, Span span);
  // One operator: each character but the last joint.
  Quote& op(std::string_view op) { return this->op(op, span_); }
  Quote& op(std::string_view op, Span span);
  Quote& literal(std::string_view source_text) { return literal(source_text, span_); }
  Quote& literal(std::string_view source_text, Span span);
  // A string literal whose value is `value`, escaped as Rust requires.
  Quote& str(std::string_view value) { return str(value, span_); }
  Quote& str(std::string_view value, Span span);
  Quote& open(Delimiter d) { return open(d, span_); }
  Quote& open(Delimiter d, Span span);
  Quote& close();
  Quote& node(const Node& n);
  Quote& tokens(const TokenBuffer& t);
  Quote& token(const Token& t);

  // Appends the template `T` with `$k` replaced by the argument `k`.
  template <quote_template::Text T, class... Args>
  Quote& code(const Args&... args) {
    constexpr bool good = quote_template::fault(T.view(), sizeof...(Args)) == nullptr;
    static_assert(good, "bad quote template: quote_template::fault says what is wrong");
    if constexpr (good) {
      // One more than the arguments, so that no template makes an empty array.
      const Interp interps[sizeof...(Args) + 1] = {Interp(args)...};
      emit(quote_template::Parsed<T>::ops.ops, quote_template::Parsed<T>::count, interps);
    }
    return *this;
  }

  TokenBuffer& buffer() { return out_; }
  // The tokens, every group closed.
  TokenBuffer take();

 private:
  void emit(const quote_template::Op* ops, size_t count, const Interp* args);
  // Closes the innermost open group, which must be a `d` group.
  void close(Delimiter d);

  TokenBuffer out_;
  std::vector<size_t> open_;
  Span span_;
};

// A Rust string literal (with quotes) whose value is `value`.
std::string escape_str_literal(std::string_view value);

}  // namespace gulm::syntax
