// Tokens in the wire form in which the Rust layer hands them to the C entry
// (the input form of the records of host/wire.def), for tests and benchmarks
// that call it.
#pragma once

#include <cstdint>
#include <string>

#include "host/wire.h"
#include "syntax/tree/token.h"

namespace gulm::testing {

inline void put_u32(std::string& out, uint32_t v) {
  const char b[4] = {char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff), char(v >> 24 & 0xff)};
  out.append(b, 4);
}

// `t` as one stream of a call whose literals are numbered from `literal` on;
// the count is advanced past `t`'s literals.
inline std::string host_wire(const syntax::TokenBuffer& t, uint32_t& literal) {
  using host::Tag;
  using syntax::Token;
  using syntax::TokenKind;
  std::string out;
  for (const Token& k : t.tokens()) {
    switch (k.kind) {
      case TokenKind::Ident:
        out += char(Tag::Ident);
        put_u32(out, k.span.id);
        put_u32(out, uint32_t(k.text.size()));
        out += k.text;
        break;
      case TokenKind::Punct:
        out += char(k.joint() ? Tag::PunctJoint : Tag::PunctAlone);
        out += k.ch;
        put_u32(out, k.span.id);
        break;
      case TokenKind::Literal:
        out += char(Tag::Literal);
        put_u32(out, k.span.id);
        put_u32(out, literal++);
        put_u32(out, uint32_t(k.text.size()));
        out += k.text;
        break;
      case TokenKind::Open:
        out += char(Tag::Open);
        out += char(k.delim);
        put_u32(out, k.span.id);
        put_u32(out, k.span_open.id);
        put_u32(out, k.span_close.id);
        break;
      case TokenKind::Close:
        out += char(Tag::Close);
        break;
    }
  }
  return out;
}

// `t` as the first stream of a call.
inline std::string host_wire(const syntax::TokenBuffer& t) {
  uint32_t literal = 0;
  return host_wire(t, literal);
}

}  // namespace gulm::testing
