#include "bridge.h"

#include <cstring>
#include <vector>

namespace gulm::host {

using syntax::Delimiter;
using syntax::Spacing;
using syntax::Span;
using syntax::Token;
using syntax::TokenBuffer;
using syntax::TokenKind;

namespace {

class Reader {
 public:
  Reader(const uint8_t* data, size_t len) : p_(data), end_(data + len) {}

  bool at_end() const { return p_ == end_; }
  bool u8(uint8_t& v) {
    if (end_ - p_ < 1) return false;
    v = *p_++;
    return true;
  }
  bool u32(uint32_t& v) {
    if (end_ - p_ < 4) return false;
    v = uint32_t(p_[0]) | uint32_t(p_[1]) << 8 | uint32_t(p_[2]) << 16 | uint32_t(p_[3]) << 24;
    p_ += 4;
    return true;
  }
  bool span(Span& s) { return u32(s.id); }
  bool text(syntax::Text& s) {
    uint32_t n;
    if (!u32(n) || size_t(end_ - p_) < n) return false;
    s = std::string_view(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return true;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// Whether `s` can be an identifier's text as the compiler hands one over:
// `$crate`, a raw identifier `r#name` whose name may be raw, or a word whose
// ASCII characters are letters, digits and `_`, not starting with a digit
// (its other characters are the compiler's to judge). The host makes its
// tokens from the texts that come back without checking them again, and
// every identifier the core writes is one of these or one of its own.
bool identifier_text(std::string_view s) {
  if (s == "$crate") return true;
  if (s.size() > 2 && s[0] == 'r' && s[1] == '#') {
    s.remove_prefix(2);
    if (s == "_" || s == "crate" || s == "self" || s == "super" || s == "Self") return false;
  }
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && !((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'))
      return false;
  }
  return true;
}

// Whether `c` is one of the characters of a punctuation token.
bool punct_char(uint8_t c) {
  switch (c) {
    case '=':
    case '<':
    case '>':
    case '!':
    case '~':
    case '+':
    case '-':
    case '*':
    case '/':
    case '%':
    case '^':
    case '&':
    case '|':
    case '@':
    case '.':
    case ',':
    case ';':
    case ':':
    case '#':
    case '$':
    case '?':
    case '\'':
      return true;
    default:
      return false;
  }
}

}  // namespace

// `flatten` inlines the reader and the vectors' pushes, which -Og, the
// plug-in's level, leaves as a call for every field of every record.
__attribute__((flatten)) std::optional<TokenBuffer> decode_tokens(const uint8_t* data, size_t len, Numbering& n) {
  TokenBuffer buf;
  if (len == 0) return buf;
  if (data == nullptr) return std::nullopt;
  Reader r(data, len);
  std::vector<Token> toks;
  toks.reserve(len / 8 + 16);  // records take 6 to 14 bytes and a text
  // Indices of the Open tokens not yet closed.
  std::vector<uint32_t> open;
  uint32_t lit_expected = n.literals;
  uint32_t group_next = n.groups;
  while (!r.at_end()) {
    uint8_t tag = 0;
    r.u8(tag);
    Token t;
    switch (Tag(tag)) {
      case Tag::Ident:
        t.kind = syntax::TokenKind::Ident;
        if (!r.span(t.span) || !r.text(t.text) || !identifier_text(t.text)) return std::nullopt;
        break;
      case Tag::PunctAlone:
      case Tag::PunctJoint: {
        uint8_t c;
        if (!r.u8(c) || !r.span(t.span) || !punct_char(c)) return std::nullopt;
        t.kind = syntax::TokenKind::Punct;
        t.ch = char(c);
        t.spacing = Tag(tag) == Tag::PunctJoint ? Spacing::Joint : Spacing::Alone;
        break;
      }
      case Tag::Literal:
        t.kind = syntax::TokenKind::Literal;
        if (!r.span(t.span) || !r.u32(t.host_index) || !r.text(t.text)) return std::nullopt;
        // Literals come numbered in the order they crossed.
        if (t.host_index != lit_expected) return std::nullopt;
        ++lit_expected;
        break;
      case Tag::Open: {
        uint8_t d;
        if (!r.u8(d) || d >= kDelimiterCount || !r.span(t.span) || !r.span(t.span_open) || !r.span(t.span_close))
          return std::nullopt;
        t.kind = syntax::TokenKind::Open;
        t.delim = Delimiter(d);
        t.host_index = group_next++;
        open.push_back(uint32_t(toks.size()));
        break;
      }
      case Tag::Close: {
        if (open.empty()) return std::nullopt;
        Token& o = toks[open.back()];
        t.kind = syntax::TokenKind::Close;
        t.delim = o.delim;
        t.span = o.span_close;
        t.match = open.back();
        o.match = uint32_t(toks.size());
        open.pop_back();
        break;
      }
      case Tag::NewLiteral:  // records of the output only
      case Tag::HostGroup:
      case Tag::IdentAgain:
      default:
        return std::nullopt;
    }
    toks.push_back(std::move(t));
  }
  if (!open.empty()) return std::nullopt;
  n.literals = lit_expected;
  n.groups = group_next;
  buf.tokens_mut() = std::move(toks);
  return buf;
}

namespace {

// Whether the group at `a[ai]` holds exactly the tokens of the group at
// `b[bi]`: kinds, texts, spacing, delimiters and spans (a Close carries no
// span of its own in the output, so it is not compared).
bool same_group(const std::vector<Token>& a, uint32_t ai, const std::vector<Token>& b, uint32_t bi) {
  const uint32_t a_end = a[ai].match;
  const uint32_t b_end = b[bi].match;
  if (a_end == syntax::kNoIndex || b_end == syntax::kNoIndex || a_end < ai || b_end < bi || a_end - ai != b_end - bi ||
      a_end >= a.size() || b_end >= b.size())
    return false;
  for (uint32_t i = 0; i <= a_end - ai; ++i) {
    const Token& x = a[ai + i];
    const Token& y = b[bi + i];
    if (x.kind != y.kind) return false;
    switch (x.kind) {
      case TokenKind::Ident:
      case TokenKind::Literal:
        if (x.span != y.span || x.text != y.text) return false;
        break;
      case TokenKind::Punct:
        if (x.span != y.span || x.ch != y.ch || x.spacing != y.spacing) return false;
        break;
      case TokenKind::Open:
        if (x.delim != y.delim || x.span != y.span || x.span_open != y.span_open || x.span_close != y.span_close)
          return false;
        break;
      case TokenKind::Close:
        break;
    }
  }
  return true;
}

// The identifiers written so far, by the address of their interned text:
// equal texts of one scope share it, so most repeats are found (one that is
// not is written out again, which reads back the same).
class IdentNumbers {
 public:
  explicit IdentNumbers(size_t expected) {
    size_t n = 64;
    while (n < expected * 2) n *= 2;
    slots_.assign(n, Slot{nullptr, 0});
  }
  // The number of the identifier whose text is at `p`, or kNoIndex after
  // giving it the next number.
  uint32_t find_or_add(const char* p) {
    if (count_ * 2 >= slots_.size()) grow();
    const size_t mask = slots_.size() - 1;
    size_t i = hash(p) & mask;
    while (slots_[i].text != nullptr) {
      if (slots_[i].text == p) return slots_[i].number;
      i = (i + 1) & mask;
    }
    slots_[i] = Slot{p, count_++};
    return syntax::kNoIndex;
  }

 private:
  struct Slot {
    const char* text;
    uint32_t number;
  };
  static size_t hash(const char* p) {
    const auto v = reinterpret_cast<uintptr_t>(p);
    return size_t((v >> 3) * 0x9e3779b97f4a7c15ull >> 20);
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2, Slot{nullptr, 0});
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.text == nullptr) continue;
      size_t i = hash(s.text) & mask;
      while (slots_[i].text != nullptr) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }
  std::vector<Slot> slots_;
  uint32_t count_ = 0;
};

}  // namespace

namespace {

// The writers of the output's fields: each writes at `p` and returns where
// the next field goes, so that the position stays in a register.
inline char* put8(char* p, uint8_t v) {
  *p = char(v);
  return p + 1;
}
inline char* put32(char* p, uint32_t v) {
  p[0] = char(v & 0xff);
  p[1] = char(v >> 8 & 0xff);
  p[2] = char(v >> 16 & 0xff);
  p[3] = char(v >> 24 & 0xff);
  return p + 4;
}
inline char* put_text(char* p, std::string_view s) {
  p = put32(p, uint32_t(s.size()));
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

}  // namespace

// `flatten`: as for `decode_tokens`, for the writers and the identifier
// table's lookup.
__attribute__((flatten)) std::string encode_tokens(const TokenBuffer& tokens,
                                                   const std::vector<const TokenBuffer*>& inputs) {
  // The host's groups by number: the buffer and position of each Open.
  std::vector<std::pair<const TokenBuffer*, uint32_t>> host_groups;
  for (const TokenBuffer* in : inputs)
    for (uint32_t i = 0; i < in->size(); ++i)
      if ((*in)[i].is_open() && (*in)[i].host_index != syntax::kNoIndex) {
        const uint32_t k = (*in)[i].host_index;
        if (host_groups.size() <= k) host_groups.resize(k + 1, {nullptr, 0});
        host_groups[k] = {in, i};
      }

  const auto& toks = tokens.tokens();
  // Every record fits in 9 bytes and its text: the buffer is sized once and
  // written through a pointer.
  size_t bound = 0;
  for (const Token& t : toks) bound += 9 + t.text.size();
  std::string out(bound, '\0');
  char* p = out.data();
  IdentNumbers idents(toks.size() / 4);
  for (uint32_t i = 0; i < toks.size(); ++i) {
    const Token& t = toks[i];
    switch (t.kind) {
      case TokenKind::Ident:
        if (const uint32_t k = idents.find_or_add(t.text.data()); k != syntax::kNoIndex) {
          p = put8(p, uint8_t(Tag::IdentAgain));
          p = put32(p, t.span.id);
          p = put32(p, k);
          break;
        }
        p = put8(p, uint8_t(Tag::Ident));
        p = put32(p, t.span.id);
        p = put_text(p, t.text);
        break;
      case TokenKind::Punct:
        p = put8(p, uint8_t(t.joint() ? Tag::PunctJoint : Tag::PunctAlone));
        p = put8(p, uint8_t(t.ch));
        p = put32(p, t.span.id);
        break;
      case TokenKind::Literal:
        if (t.host_index != syntax::kNoIndex) {
          p = put8(p, uint8_t(Tag::Literal));
          p = put32(p, t.span.id);
          p = put32(p, t.host_index);
        } else {
          p = put8(p, uint8_t(Tag::NewLiteral));
          p = put32(p, t.span.id);
          p = put_text(p, t.text);
        }
        break;
      case TokenKind::Open: {
        const uint32_t k = t.host_index;
        if (k < host_groups.size() && host_groups[k].first &&
            same_group(toks, i, host_groups[k].first->tokens(), host_groups[k].second)) {
          p = put8(p, uint8_t(Tag::HostGroup));
          p = put32(p, k);
          i = t.match;  // past the group's Close
          break;
        }
        p = put8(p, uint8_t(Tag::Open));
        p = put8(p, uint8_t(t.delim));
        p = put32(p, t.span.id);
        break;
      }
      case TokenKind::Close:
        p = put8(p, uint8_t(Tag::Close));
        break;
    }
  }
  out.resize(size_t(p - out.data()));
  return out;
}

}  // namespace gulm::host
