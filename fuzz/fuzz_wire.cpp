// The C entry with raw bytes, for the wire decoder and everything behind
// it. Input: one byte that selects the macro kind (its low two bits, so that
// unknown kinds come up too), a little-endian u32 giving the length of the
// first stream, the first stream, then the second stream.
//
// The entry must return 0 with a buffer in the output form: known records,
// balanced groups, and only spans, literals and groups that the input
// handed over.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "fuzz_util.h"
#include "host/entry.h"

using namespace gulm;
using host::Tag;

namespace {

class Bytes {
 public:
  Bytes(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}
  bool at_end() const { return p_ == end_; }
  bool u8(uint8_t& v) {
    if (p_ == end_) return false;
    v = *p_++;
    return true;
  }
  bool u32(uint32_t& v) {
    if (end_ - p_ < 4) return false;
    v = uint32_t(p_[0]) | uint32_t(p_[1]) << 8 | uint32_t(p_[2]) << 16 | uint32_t(p_[3]) << 24;
    p_ += 4;
    return true;
  }
  bool skip_text() {
    uint32_t n;
    if (!u32(n) || size_t(end_ - p_) < n) return false;
    p_ += n;
    return true;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// What the host handed over: the span indices, and how many literals and
// groups. Only meaningful for input that decodes. An output span may carry
// the expansion bit on top of one of these indices.
struct Handed {
  std::set<uint32_t> spans{0};
  uint32_t literals = 0;
  uint32_t groups = 0;
};

void scan_input(const uint8_t* p, size_t n, Handed& h) {
  Bytes b(p, n);
  uint8_t tag, c;
  uint32_t v;
  while (b.u8(tag)) {
    switch (Tag(tag)) {
      case Tag::Ident:
        if (!b.u32(v)) return;
        h.spans.insert(v & ~syntax::Span::kExpansionBit);
        if (!b.skip_text()) return;
        break;
      case Tag::PunctAlone:
      case Tag::PunctJoint:
        if (!b.u8(c) || !b.u32(v)) return;
        h.spans.insert(v & ~syntax::Span::kExpansionBit);
        break;
      case Tag::Literal:
        if (!b.u32(v)) return;
        h.spans.insert(v & ~syntax::Span::kExpansionBit);
        if (!b.u32(v) || !b.skip_text()) return;
        ++h.literals;
        break;
      case Tag::Open:
        if (!b.u8(c)) return;
        for (int i = 0; i < 3; ++i) {
          if (!b.u32(v)) return;
          h.spans.insert(v & ~syntax::Span::kExpansionBit);
        }
        ++h.groups;
        break;
      default:
        break;
    }
  }
}

void check_output(const uint8_t* p, size_t n, const Handed& h) {
  Bytes b(p, n);
  uint8_t tag, c;
  uint32_t v;
  size_t depth = 0;
  uint32_t idents = 0;
  auto span = [&] {
    fuzz::check(b.u32(v), "truncated output record");
    const uint32_t at = v & ~syntax::Span::kExpansionBit;
    fuzz::check(h.spans.count(at) == 1, "output span that the input did not hand over");
  };
  while (b.u8(tag)) {
    switch (Tag(tag)) {
      case Tag::Ident:
      case Tag::NewLiteral:
        span();
        fuzz::check(b.skip_text(), "truncated output text");
        idents += Tag(tag) == Tag::Ident;
        break;
      case Tag::IdentAgain:
        span();
        fuzz::check(b.u32(v) && v < idents, "identifier index out of range");
        break;
      case Tag::PunctAlone:
      case Tag::PunctJoint:
        fuzz::check(b.u8(c), "truncated punctuation");
        span();
        break;
      case Tag::Literal:
        span();
        fuzz::check(b.u32(v) && v < h.literals, "literal index out of range");
        break;
      case Tag::Open:
        fuzz::check(b.u8(c) && c < host::kDelimiterCount, "bad delimiter");
        span();
        ++depth;
        break;
      case Tag::Close:
        fuzz::check(depth > 0, "close without open");
        --depth;
        break;
      case Tag::HostGroup:
        fuzz::check(b.u32(v) && v < h.groups, "group index out of range");
        break;
      default:
        fuzz::fail("unknown output record");
    }
  }
  fuzz::check(depth == 0, "group left open");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint32_t kind = data[0] & 3;
  uint32_t a_len;
  std::memcpy(&a_len, data + 1, 4);  // the machines are little-endian
  const uint8_t* a = data + 5;
  const size_t rest = size - 5;
  if (a_len > rest) a_len = uint32_t(rest);
  const uint8_t* b = a + a_len;
  const size_t b_len = rest - a_len;

  // Copies, so that reading past either stream is caught.
  std::vector<uint8_t> a_copy(a, a + a_len), b_copy(b, b + b_len);
  uint8_t* out = nullptr;
  size_t out_len = 0;
  const int rc = gulm_codegen_expand(kind, a_copy.data(), a_copy.size(), b_copy.data(), b_copy.size(), &out, &out_len);
  fuzz::check(rc == host::kExpanded, "the entry did not return compile errors or an expansion");
  fuzz::check(out != nullptr, "no output buffer");
  Handed h;
  scan_input(a_copy.data(), a_copy.size(), h);
  scan_input(b_copy.data(), b_copy.size(), h);
  check_output(out, out_len, h);
  gulm_codegen_free(out);
  return 0;
}
