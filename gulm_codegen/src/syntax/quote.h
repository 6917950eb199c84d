// The quasi-quoting builder.
//
// Tokens are appended at a default span (the call site unless given), or at
// an explicit one. `code` reads a template written as in the developer docs:
// tokens separated by blanks, `( … )`, `[ … ]` and `{ … }` as groups,
// identifiers and punctuation literal, and `$0` … `$9` standing for the
// interpolated arguments. Multi-character operators (`::`, `=>`, `->`, `..=`)
// are appended as joint punctuation so that rustc reads one token.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "node.h"
#include "token.h"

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

  // Appends the template `tmpl` with `$k` replaced by `args[k]`.
  Quote& code(std::string_view tmpl, std::initializer_list<Interp> args = {});

  TokenBuffer& buffer() { return out_; }
  TokenBuffer take() { return std::move(out_); }

 private:
  TokenBuffer out_;
  std::vector<size_t> open_;
  Span span_;
};

// A Rust string literal (with quotes) whose value is `value`.
std::string escape_str_literal(std::string_view value);

}  // namespace gulm::syntax
