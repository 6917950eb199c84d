/*
 * Turns a table of template operations, read at compile time, into Rust tokens in the builder's
 * buffer. `emit` walks the table and calls the same methods that callers use directly, and holes
 * append their argument. The stack of open groups outlives each call, so one template can close
 * what another opened; `close` and `take` check that stack at run time.
 */
#include "quote.h"

#include "../../base/check.h"

namespace gulm::syntax {

void Interp::append_to(TokenBuffer& out) const {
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
    // `=>` becomes `=` joint and `>` alone; a one-character operator is just alone.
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
  // The templates are checked while compiling, all but their closings of
  // groups that earlier calls opened; a builder that gets those wrong makes
  // tokens that no reader takes, so it is stopped here, where the fault is.
  GULM_CHECK(!open_.empty(), "quote: a closing delimiter with no group open");
  // The group is closed before its entry is popped, since the entry is what identifies it to the
  // buffer.
  out_.close_group(open_.back());
  open_.pop_back();
  return *this;
}

void Quote::close(Delimiter d) {
  // An empty stack passes here, which keeps `back()` from being called on it; the plain `close()`
  // below then reports that case.
  GULM_CHECK(open_.empty() || out_[open_.back()].delim == d,
             "quote: a closing delimiter that does not match the group");
  close();
}

TokenBuffer Quote::take() {
  // The entries of `open_` refer to positions in `out_`, so none may remain once the buffer is
  // moved away.
  GULM_CHECK(open_.empty(), "quote: a group left open");
  return std::move(out_);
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

void Quote::emit(const quote_template::Op* ops, size_t count, const Interp* args) {
  using quote_template::OpKind;
  for (const quote_template::Op* end = ops + count; ops != end; ++ops) {
    const quote_template::Op& op = *ops;
    switch (op.kind) {
      case OpKind::Open:
        // Template tokens take the builder's current default span, so `set_span` must come before
        // the `code` call it is meant for.
        open(op.delim);
        break;
      case OpKind::Close:
        close(op.delim);
        break;
      case OpKind::Ident:
        ident(op.text);
        break;
      case OpKind::Punct:
        // `this->` is required because the local `op` hides the method of that name.
        this->op(op.text);
        break;
      case OpKind::Literal:
        literal(op.text);
        break;
      case OpKind::Hole:
        // No bounds check is needed: `code` compiles only if `fault` finds each hole number below
        // the argument count. The span is not passed on, so the default span does not reach
        // interpolated tokens.
        args[op.hole].append_to(out_);
        break;
    }
  }
}

std::string escape_str_literal(std::string_view value) {
  std::string out;
  // Room for the value and its two quotes; escapes can make the string grow further.
  out.reserve(value.size() + 2);
  out += '"';
  for (char ch : value) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace gulm::syntax
