/*
 * Builds a buffer of Rust tokens through chained calls. Single-token methods push straight into
 * the shared buffer, while `code` splits a runtime template into words and sends each to one of
 * those methods or to an interpolated argument. Groups are tracked on a stack: `open` saves what
 * the buffer returns for the group, and `close` hands back the latest, so groups nest across
 * calls.
 */
#include "quote.h"

#include <cstdio>

namespace gulm::syntax {

void Interp::append_to(TokenBuffer& out) const {
  // The constructors set at most one of the three pointers, so the order of these tests does not
  // matter. With all of them null, nothing is appended.
  if (node_) {
    print(*node_, out);
  } else if (buf_) {
    out.append(*buf_);
  } else if (tok_) {
    out.push(*tok_);
  }
}

Quote& Quote::ident(std::string_view name, Span span) {
  out_.push(Token::ident(name, span));
  return *this;
}

Quote& Quote::op(std::string_view op, Span span) {
  for (size_t i = 0; i < op.size(); ++i) {
    // For `..=` this pushes `.` joint, `.` joint and `=` alone.
    out_.push(Token::punct(op[i], i + 1 < op.size() ? Spacing::Joint : Spacing::Alone, span));
  }
  return *this;
}

Quote& Quote::literal(std::string_view source_text, Span span) {
  out_.push(Token::literal(source_text, span));
  return *this;
}

Quote& Quote::str(std::string_view value, Span span) {
  out_.push(Token::literal(escape_str_literal(value), span));
  return *this;
}

Quote& Quote::open(Delimiter d, Span span) {
  open_.push_back(out_.open_group(d, span, span, span));
  return *this;
}

Quote& Quote::close() {
  if (!open_.empty()) {
    out_.close_group(open_.back());
    open_.pop_back();
  }
  return *this;
}

Quote& Quote::node(const Node& n) {
  print(n, out_);
  return *this;
}

Quote& Quote::tokens(const TokenBuffer& t) {
  out_.append(t);
  return *this;
}

Quote& Quote::token(const Token& t) {
  out_.push(t);
  return *this;
}

namespace {

bool is_word_start(char c) {
  // Bytes from 0x80 up belong to non-ASCII UTF-8 characters. The cast is needed because a signed
  // `char` would hold them as negative numbers.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool is_literal_start(char c) { return (c >= '0' && c <= '9') || c == '"'; }

}  // namespace

Quote& Quote::code(std::string_view tmpl, std::initializer_list<Interp> args) {
  size_t i = 0;
  while (i < tmpl.size()) {
    while (i < tmpl.size() && (tmpl[i] == ' ' || tmpl[i] == '\n' || tmpl[i] == '\t')) ++i;
    if (i >= tmpl.size()) break;
    size_t j = i;
    while (j < tmpl.size() && tmpl[j] != ' ' && tmpl[j] != '\n' && tmpl[j] != '\t') ++j;
    std::string_view word = tmpl.substr(i, j - i);
    i = j;
    // The blanks were skipped above, so the word has at least one character.
    const char c = word[0];
    if (word.size() == 1 && (c == '(' || c == '[' || c == '{')) {
      open(c == '(' ? Delimiter::Parenthesis : c == '[' ? Delimiter::Bracket : Delimiter::Brace);
    } else if (word.size() == 1 && (c == ')' || c == ']' || c == '}')) {
      close();
    } else if (c == '$' && word.size() == 2 && word[1] >= '0' && word[1] <= '9') {
      const size_t k = static_cast<size_t>(word[1] - '0');
      // `$2` with two arguments gives k = 2, which fails this test and appends nothing.
      if (k < args.size()) (args.begin() + k)->append_to(out_);
    } else if (is_word_start(c)) {
      ident(word);
    } else if (is_literal_start(c)) {
      literal(word);
    } else {
      op(word);
    }
  }
  return *this;
}

std::string escape_str_literal(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  for (char ch : value) {
    // Unsigned, so that bytes from 0x80 up do not pass the `c < 0x20` test below.
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          // UTF-8 sequences pass through byte by byte, unchanged.
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace gulm::syntax
