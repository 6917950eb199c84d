/*
 * Makes tokens, keeps the groups of a flat token buffer paired, and prints and compares token
 * sequences. A group has no tree of its own: its Open and Close tokens each hold the other's index
 * in `match`, which lets a reader jump over the group. These indexes are set through a stack of
 * open groups as tokens are appended, or all at once by `link`, which also checks the nesting.
 * They count from the start of one buffer, so tokens moved to another need them set anew.
 */
#include "token.h"

namespace gulm::syntax {

Token Token::ident(std::string_view name, Span span) {
  Token t;
  t.kind = TokenKind::Ident;
  t.span = span;
  t.text = name;
  return t;
}

Token Token::punct(char c, Spacing spacing, Span span) {
  Token t;
  t.kind = TokenKind::Punct;
  t.ch = c;
  t.spacing = spacing;
  t.span = span;
  return t;
}

Token Token::literal(std::string_view text, Span span) {
  Token t;
  t.kind = TokenKind::Literal;
  t.span = span;
  t.text = text;
  return t;
}

// The Open token also carries the span of the closing delimiter, from which close_group later
// makes the Close token.
Token Token::open(Delimiter d, Span whole, Span open, Span close) {
  Token t;
  t.kind = TokenKind::Open;
  t.delim = d;
  t.span = whole;
  t.span_open = open;
  t.span_close = close;
  return t;
}

Token Token::close(Delimiter d, Span span) {
  Token t;
  t.kind = TokenKind::Close;
  t.delim = d;
  t.span = span;
  return t;
}

// `index` is the place the token is about to get. For `( a )` the Open goes to 0 and the Close to
// 2, so token 0 gets match 2 and token 2 gets match 0. A Close with no open group is stored
// unpaired, and delimiters are not compared; `link` does that.
void TokenBuffer::push_group_token(Token&& t) {
  const uint32_t index = static_cast<uint32_t>(toks_.size());
  if (t.kind == TokenKind::Open) {
    open_stack_.push_back(index);
  } else if (t.kind == TokenKind::Close && !open_stack_.empty()) {
    const uint32_t open = open_stack_.back();
    open_stack_.pop_back();
    toks_[open].match = index;
    t.match = open;
  }
  toks_.push_back(std::move(t));
}

// Goes token by token because a block copy would keep the old indexes: a match of 2 must become 7
// when five tokens come before it.
void TokenBuffer::append(const TokenBuffer& other) {
  toks_.reserve(toks_.size() + other.toks_.size());
  for (const Token& t : other.toks_) push(t);
}

void TokenBuffer::append(TokenBuffer&& other) {
  toks_.reserve(toks_.size() + other.toks_.size());
  for (Token& t : other.toks_) push(std::move(t));
  other.clear();
}

size_t TokenBuffer::open_group(Delimiter d, Span whole, Span open, Span close) {
  const size_t index = toks_.size();
  push(Token::open(d, whole, open, close));
  return index;
}

// Close groups innermost first: the pairing follows the stack, while `open_index` only supplies
// the delimiter and span. Both are read from the reference before the push can move the tokens.
void TokenBuffer::close_group(size_t open_index) {
  Token& open = toks_[open_index];
  push(Token::close(open.delim, open.span_close));
}

// Returns false for a wrong or surplus Close, as in `( ]`, and for a group left open. Pairs found
// before a failure keep their new matches.
bool TokenBuffer::link() {
  std::vector<uint32_t> stack;
  for (uint32_t i = 0; i < toks_.size(); ++i) {
    Token& t = toks_[i];
    if (t.kind == TokenKind::Open) {
      stack.push_back(i);
    } else if (t.kind == TokenKind::Close) {
      if (stack.empty() || toks_[stack.back()].delim != t.delim) return false;
      toks_[stack.back()].match = i;
      t.match = stack.back();
      stack.pop_back();
    }
  }
  open_stack_.clear();
  return stack.empty();
}

char open_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return '(';
    case Delimiter::Brace: return '{';
    case Delimiter::Bracket: return '[';
    case Delimiter::None: return 0;
  }
  return 0;
}

char close_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return ')';
    case Delimiter::Brace: return '}';
    case Delimiter::Bracket: return ']';
    case Delimiter::None: return 0;
  }
  return 0;
}

std::string to_string(const Token* begin, const Token* end) {
  std::string out;
  bool tight = true;  // no blank before the next token
  for (const Token* t = begin; t != end; ++t) {
    std::string_view piece;
    char c = 0;
    switch (t->kind) {
      case TokenKind::Ident:
      case TokenKind::Literal: piece = t->text; break;
      case TokenKind::Punct: c = t->ch; break;
      case TokenKind::Open: c = open_char(t->delim); break;
      case TokenKind::Close: c = close_char(t->delim); break;
    }
    // `tight` is left as it was, so an invisible group adds no blank and does not split a joint
    // pair.
    if (piece.empty() && c == 0) continue;  // invisible delimiters
    if (!tight) out += ' ';
    if (c) {
      out += c;
    } else {
      out += piece;
    }
    // Only joint punctuation sticks to what follows: `a`, a joint `:`, a lone `:` and `b` print as
    // `a :: b`.
    tight = t->kind == TokenKind::Punct && t->spacing == Spacing::Joint;
  }
  return out;
}

std::string to_string(const TokenBuffer& tokens) {
  return to_string(tokens.tokens().data(), tokens.tokens().data() + tokens.size());
}

// Spacing counts even without spans, so `::` and `: :` differ. `match` is not compared.
bool same_tokens(const TokenBuffer& a, const TokenBuffer& b, bool with_spans) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const Token& x = a[i];
    const Token& y = b[i];
    if (x.kind != y.kind) return false;
    switch (x.kind) {
      case TokenKind::Ident:
      case TokenKind::Literal:
        if (x.text != y.text) return false;
        break;
      case TokenKind::Punct:
        if (x.ch != y.ch || x.spacing != y.spacing) return false;
        break;
      case TokenKind::Open:
        if (x.delim != y.delim) return false;
        if (with_spans && (x.span_open != y.span_open || x.span_close != y.span_close)) return false;
        break;
      case TokenKind::Close:
        if (x.delim != y.delim) return false;
        break;
    }
    if (with_spans && x.span != y.span) return false;
  }
  return true;
}

}  // namespace gulm::syntax
