#include "lexer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "../../base/scope.h"

namespace gulm::syntax {

SourceMap& SourceMap::operator=(const SourceMap& other) {
  if (this != &other) {
    size_ = 0;
    if (other.size_ > cap_) grow(other.size_);
    if (other.size_) std::memcpy(locs_.get(), other.locs_.get(), other.size_ * sizeof(uint64_t));
    size_ = other.size_;
  }
  return *this;
}

void SourceMap::grow(size_t n) {
  const size_t cap = std::max(n, 2 * cap_);
  std::unique_ptr<uint64_t[]> locs(new uint64_t[cap]);
  if (size_) std::memcpy(locs.get(), locs_.get(), size_ * sizeof(uint64_t));
  locs_ = std::move(locs);
  cap_ = cap;
}

std::string SourceMap::at(Span s) const {
  const Loc l = loc(s);
  if (l.line == 0) return "call site";
  return std::to_string(l.line) + ":" + std::to_string(l.col);
}

namespace {

using Loc = SourceMap::Loc;

// Stands for "no character": the end of the input.
constexpr uint32_t kEof = 0x110000;

// The code point of the character whose first byte, at `p` (before `end`),
// is not ASCII, and its length in bytes. A malformed sequence reads as one
// U+FFFD byte.
std::pair<uint32_t, size_t> decode_slow(const char* p, const char* end) {
  const unsigned char b = static_cast<unsigned char>(*p);
  const size_t n = b >= 0xF8 ? 0 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (n == 0 || n > static_cast<size_t>(end - p)) return {0xFFFD, 1};
  uint32_t cp = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    const unsigned char c = static_cast<unsigned char>(p[k]);
    if ((c & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, n};
}

// The code point at `p` and its length in bytes; length 0 at `end`.
inline std::pair<uint32_t, size_t> decode(const char* p, const char* end) {
  if (p >= end) return {kEof, 0};
  const unsigned char b = static_cast<unsigned char>(*p);
  if (b < 0x80) return {b, 1};
  return decode_slow(p, end);
}

// Rust's whitespace: Pattern_White_Space.
bool is_whitespace(uint32_t c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029;
}

bool is_digit(uint32_t c) { return c >= '0' && c <= '9'; }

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

// What each byte can be, for the ASCII fast paths. Bytes from 0x80 up are
// the start (or the rest) of a multi-byte character and go the slow way.
enum : uint8_t {
  kIdStart = 1,     // a letter or `_`
  kIdContinue = 2,  // a letter, a digit or `_`
  kDigit = 4,
  kHexDigit = 8,
  kOp = 16,     // a character of an operator (one punctuation token each)
  kBlank = 32,  // ASCII whitespace other than the line feed
};

constexpr std::array<uint8_t, 256> make_classes() {
  std::array<uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] |= kIdStart | kIdContinue;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kIdStart | kIdContinue;
  t['_'] |= kIdStart | kIdContinue;
  for (int c = '0'; c <= '9'; ++c) t[c] |= kDigit | kHexDigit | kIdContinue;
  for (int c = 'a'; c <= 'f'; ++c) t[c] |= kHexDigit;
  for (int c = 'A'; c <= 'F'; ++c) t[c] |= kHexDigit;
  // The quote is not among the operator characters: it always starts a
  // lifetime or a literal.
  for (const char c : std::string_view("=<>!~+-*/%^&|@.,;:#$?")) t[static_cast<unsigned char>(c)] |= kOp;
  for (const char c : std::string_view(" \t\v\f\r")) t[static_cast<unsigned char>(c)] |= kBlank;
  return t;
}

constexpr std::array<uint8_t, 256> kClass = make_classes();

inline bool has(unsigned char c, uint8_t cls) { return (kClass[c] & cls) != 0; }

std::string describe(uint32_t c) {
  if (c > 0x20 && c < 0x7F) return std::string("`") + static_cast<char>(c) + "`";
  char buf[24];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

// The byte at `p`, or 0 at `end` and past it (0 is none of the characters
// the lexer looks ahead for).
inline unsigned char byte_at(const char* p, const char* end) { return p < end ? static_cast<unsigned char>(*p) : 0; }

enum class DocStyle { None, Outer, Inner };

// Doc style of a `//` comment starting at `p`.
DocStyle line_doc_style(const char* p, const char* end) {
  const unsigned char c2 = byte_at(p + 2, end);
  const unsigned char c3 = byte_at(p + 3, end);
  if (c2 == '/' && c3 != '/') return DocStyle::Outer;
  if (c2 == '!') return DocStyle::Inner;
  return DocStyle::None;
}

// Doc style of a `/*` comment starting at `p` (`/**/` and `/***` are plain
// comments).
DocStyle block_doc_style(const char* p, const char* end) {
  const unsigned char c2 = byte_at(p + 2, end);
  const unsigned char c3 = byte_at(p + 3, end);
  if (c2 == '*' && c3 != '*' && c3 != '/') return DocStyle::Outer;
  if (c2 == '!') return DocStyle::Inner;
  return DocStyle::None;
}

// The byte after the block comment whose `/*` is at `p`, or null when it is
// not closed.
const char* block_comment_end(const char* p, const char* end) {
  size_t depth = 0;
  while (end - p >= 2) {
    // Nothing but `/` and `*` can open or close a comment.
    if (p[0] != '/' && p[0] != '*') {
      ++p;
    } else if (p[0] == '/' && p[1] == '*') {
      ++depth;
      p += 2;
    } else if (p[0] == '*' && p[1] == '/') {
      p += 2;
      if (--depth == 0) return p;
    } else {
      ++p;
    }
  }
  return nullptr;
}

// A `#!` at the very start is a shebang line unless what follows it (past
// blanks and plain comments) is `[`, which makes it an inner attribute.
bool starts_with_shebang(const char* begin, const char* end) {
  if (end - begin < 2 || begin[0] != '#' || begin[1] != '!') return false;
  const char* p = begin + 2;
  while (p < end) {
    const auto [c, len] = decode(p, end);
    if (is_whitespace(c)) {
      p += len;
    } else if (c == '/' && byte_at(p + 1, end) == '/' && line_doc_style(p, end) == DocStyle::None) {
      const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
      p = nl ? static_cast<const char*>(nl) : end;
    } else if (c == '/' && byte_at(p + 1, end) == '*' && block_doc_style(p, end) == DocStyle::None) {
      const char* e = block_comment_end(p, end);
      p = e ? e : end;
    } else {
      break;
    }
  }
  return !(p < end && *p == '[');
}

// Whether the compiler would read `src` differently from its bytes: a byte
// order mark at the start or a CR LF line end.
bool needs_normalizing(std::string_view src) {
  // (An empty view may have no data at all, which memchr must not see.)
  if (src.empty()) return false;
  if (src.substr(0, 3) == "\xEF\xBB\xBF") return true;
  const char* p = src.data();
  const char* end = p + src.size();
  while (const void* cr = std::memchr(p, '\r', static_cast<size_t>(end - p))) {
    p = static_cast<const char*>(cr) + 1;
    if (p < end && *p == '\n') return true;
  }
  return false;
}

// The source with a byte order mark removed and every CR LF turned into LF,
// as the compiler reads it.
std::string normalize(std::string_view src) {
  if (src.substr(0, 3) == "\xEF\xBB\xBF") src.remove_prefix(3);
  std::string out;
  out.reserve(src.size());
  for (;;) {
    const size_t crlf = src.find("\r\n");
    if (crlf == std::string_view::npos) break;
    out.append(src.data(), crlf);
    src.remove_prefix(crlf + 1);  // the CR
  }
  out.append(src);
  return out;
}

// A small cache in front of the interning of texts, one per thread: the
// identifiers of a crate (and its short literals) repeat a lot, and finding
// one here costs less than hashing it for the whole table of texts. An entry
// holds a text that this thread interned, which is what interning the same
// characters again would give back.
class TextCache {
 public:
  // The longest text it takes.
  static constexpr size_t kMaxText = 24;

  // `s`, at most `kMaxText` long, lies before `end`, up to which bytes may
  // be read ahead of it.
  Text get(std::string_view s, const char* end) {
    const size_t n = s.size();
    uint64_t head = 0;
    if (end - s.data() >= 8) {
      std::memcpy(&head, s.data(), 8);
      head &= kHeadMask[n];
    } else {
      for (size_t k = 0; k < n && k < 8; ++k) head |= uint64_t{static_cast<unsigned char>(s[k])} << (8 * k);
    }
    uint64_t tail = 0;
    if (n > 8) std::memcpy(&tail, s.data() + n - 8, 8);
    const uint64_t h = (head ^ (tail * 0xff51afd7ed558ccdull) ^ n) * 0x9e3779b97f4a7c15ull;
    Entry& e = slots_[h >> (64 - kBits)];
    // Up to sixteen characters, the two words and the length are the text.
    if (e.head == head && e.tail == tail && e.size == n &&
        (n <= 16 || std::memcmp(e.text.data() + 8, s.data() + 8, n - 16) == 0)) {
      return e.text;
    }
    e.text = s;
    e.head = head;
    e.tail = tail;
    e.size = n;
    return e.text;
  }

  // This thread's cache, emptied when the scope that receives texts is no
  // longer the one that its texts came from (theirs may have ended).
  static TextCache& of_this_thread() {
    // On the heap: a thread that never lexes pays nothing for it.
    thread_local std::unique_ptr<TextCache> cache;
    const uint64_t scope = Scope::current_serial();
    if (!cache) {
      cache = std::make_unique<TextCache>();
    } else if (cache->scope_ != scope) {
      std::fill(std::begin(cache->slots_), std::end(cache->slots_), Entry{});
    }
    cache->scope_ = scope;
    return *cache;
  }

 private:
  static constexpr unsigned kBits = 12;

  // The bytes of the first word that belong to a text of each length.
  static constexpr std::array<uint64_t, kMaxText + 1> kHeadMask = [] {
    std::array<uint64_t, kMaxText + 1> m{};
    for (size_t n = 0; n <= kMaxText; ++n) m[n] = n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
    return m;
  }();

  struct Entry {
    uint64_t head = 0;  // the first eight bytes, zero-padded
    uint64_t tail = 0;  // the last eight bytes when there are more than eight
    Text text;
    size_t size = 0;
  };

  Entry slots_[size_t{1} << kBits];
  uint64_t scope_ = 0;  // `Scope::current_serial` of the texts in `slots_`
};
// A copy of the source followed by zero bytes, so that every look-ahead of a
// few bytes (and a sixteen-byte load) may run past the end of the input
// without a bound check. One per thread, kept from one input to the next
// unless it grew large.
class SourceCopy {
 public:
  // Zero bytes after the source.
  static constexpr size_t kPad = 64;

  // The copy of `src`.
  const char* copy(std::string_view src) {
    const size_t n = src.size();
    if (cap_ < n + kPad) {
      buf_.reset(new char[n + kPad]);
      cap_ = n + kPad;
    }
    char* out = buf_.get();
    size_t k = 0;
#if defined(__SSE2__)
    for (; k + 16 <= n; k += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(src.data() + k)));
    }
#endif
    for (; k < n; ++k) out[k] = src[k];
    std::memset(out + n, 0, kPad);
    return out;
  }

  // Gives back the memory that a large input made it take.
  void trim() {
    if (cap_ > kKeep) {
      buf_.reset();
      cap_ = 0;
    }
  }

  static SourceCopy& of_this_thread() {
    thread_local SourceCopy copy;
    return copy;
  }

 private:
  static constexpr size_t kKeep = size_t{1} << 20;

  std::unique_ptr<char[]> buf_;
  size_t cap_ = 0;
};

// What the main loop does with each first byte of a token.
enum Action : uint8_t {
  kActOther,   // anything the general path deals with
  kActIdent,   // a letter or `_` that starts no literal
  kActPrefix,  // `r`, `b` or `c`: maybe a raw identifier or a literal
  kActBlank,   // ASCII whitespace other than the line feed
  kActNewline,
  kActPunct,  // an operator character other than `/`
  kActSlash,  // an operator, or a comment
  kActOpen,
  kActClose,
  kActZero,  // the end of the input, or a NUL
};

constexpr std::array<uint8_t, 256> make_actions() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (kClass[c] & kIdStart) t[c] = kActIdent;
    if (kClass[c] & kOp) t[c] = kActPunct;
    if (kClass[c] & kBlank) t[c] = kActBlank;
  }
  t['r'] = t['b'] = t['c'] = kActPrefix;
  t['\n'] = kActNewline;
  t['/'] = kActSlash;
  t['('] = t['['] = t['{'] = kActOpen;
  t[')'] = t[']'] = t['}'] = kActClose;
  t[0] = kActZero;
  return t;
}

constexpr std::array<uint8_t, 256> kAction = make_actions();

// The delimiter that a bracket character opens or closes.
constexpr Delimiter delimiter_of(unsigned char c) {
  return c == '(' || c == ')' ? Delimiter::Parenthesis : c == '[' || c == ']' ? Delimiter::Bracket : Delimiter::Brace;
}
constexpr char opening_char(Delimiter d) {
  return d == Delimiter::Parenthesis ? '(' : d == Delimiter::Bracket ? '[' : '{';
}

// The first byte from `p` on that is not an ASCII letter, digit or `_`;
// the input is followed by bytes that are none of these, so the loads may
// run over its end.
inline const char* eat_ascii_id_padded(const char* p) {
#if defined(__SSE2__)
  const __m128i lower_a = _mm_set1_epi8(static_cast<char>(0x80 - 'a'));
  const __m128i letters = _mm_set1_epi8(static_cast<char>(-128 + 26));
  const __m128i zero = _mm_set1_epi8(static_cast<char>(0x80 - '0'));
  const __m128i digits = _mm_set1_epi8(static_cast<char>(-128 + 10));
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i underscore = _mm_set1_epi8('_');
  for (;;) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i letter = _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(v, case_bit), lower_a), letters);
    const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(v, zero), digits);
    const __m128i id = _mm_or_si128(_mm_or_si128(letter, digit), _mm_cmpeq_epi8(v, underscore));
    const unsigned stop = ~static_cast<unsigned>(_mm_movemask_epi8(id)) & 0xFFFFu;
    if (stop != 0) return p + __builtin_ctz(stop);
    p += 16;
  }
#else
  while (has(static_cast<unsigned char>(*p), kIdContinue)) ++p;
  return p;
#endif
}

// The first byte from `p` on that is not a space; as above, the loads may
// run over the end of the input.
inline const char* eat_spaces_padded(const char* p) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  for (;;) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned stop = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space))) & 0xFFFFu;
    if (stop != 0) return p + __builtin_ctz(stop);
    p += 16;
  }
#else
  while (*p == ' ') ++p;
  return p;
#endif
}

// Writes the first eight bytes of a token, which are its kind, delimiter,
// spacing, character and span, at once.
inline void put_head(Token* t, TokenKind kind, Delimiter delim, Spacing spacing, unsigned char ch, uint32_t span) {
  if constexpr (std::endian::native == std::endian::little && offsetof(Token, kind) == 0 &&
                offsetof(Token, delim) == 1 && offsetof(Token, spacing) == 2 && offsetof(Token, ch) == 3 &&
                offsetof(Token, span) == 4 && sizeof(Span) == 4) {
    const uint64_t head = static_cast<uint64_t>(kind) | static_cast<uint64_t>(delim) << 8 |
                          static_cast<uint64_t>(spacing) << 16 | static_cast<uint64_t>(ch) << 24 |
                          static_cast<uint64_t>(span) << 32;
    std::memcpy(static_cast<void*>(t), &head, sizeof head);
  } else {
    t->kind = kind;
    t->delim = delim;
    t->spacing = spacing;
    t->ch = static_cast<char>(ch);
    t->span = Span{span};
  }
}

// The lexer walks the bytes with a pointer. Line:column is kept cheaply:
// the column of a position is its address less `origin_`, which is the
// address before the start of its line plus the extra bytes of the
// multi-byte characters before it on that line. The fast paths move only
// over ASCII bytes other than the line feed; what may hold other bytes goes
// through `advance`, `eat_id` or `new_line`, which keep `origin_` and the
// line up to date.
//
// The main loop in `run` keeps the cursor and the output pointers in local
// variables and deals with the common tokens itself; everything else goes
// through `token`, which works on the members (the loop stores its
// variables into them before and loads them back after).
//
// The innermost open group is `open_`; each Open token's `match` holds the
// group around it until its Close comes.
class Lexer {
 public:
  Lexer(const char* src, size_t n, SourceMap& map)
      : begin_(src),
        p_(src),
        end_(src + n),
        origin_(reinterpret_cast<uintptr_t>(src) - 1),
        map_(map),
        tv_(out_.tokens_mut()),
        texts_(TextCache::of_this_thread()),
        doc_name_("doc") {
    // Real code has a token for every five bytes or so, seldom one for every
    // three; a group has one span more than its two tokens.
    const size_t guess = n / 3 + 2 * kChunk;
    tv_.reserve(guess);
    map_.reserve(guess + guess / 8);
    const size_t spans = map_.size();
    locs_ = map_.resize(spans);
    lw_ = locs_ + spans;
    grow();
  }

  Result<TokenBuffer> run() {
    skip_shebang();
    // The state the loop changes, in variables of its own (the members may
    // be changed by any store of a character).
    const char* p = p_;
    uintptr_t origin = origin_;
    uint32_t line = line_;
    Token* w = w_;
    uint32_t open = open_;
    Token* toks = toks_;
    Token* limit = limit_;
    uint64_t* locs = locs_;
    uint32_t sid = static_cast<uint32_t>(lw_ - locs_);  // the next span
    const char* const end = end_;
    TextCache& texts = texts_;
    const auto save = [&] {
      p_ = p;
      origin_ = origin;
      line_ = line;
      w_ = w;
      lw_ = locs + sid;
      open_ = open;
    };
    const auto load = [&] {
      p = p_;
      origin = origin_;
      line = line_;
      w = w_;
      open = open_;
      toks = toks_;
      limit = limit_;
      locs = locs_;
      sid = static_cast<uint32_t>(lw_ - locs_);
    };
    // The span of a new location at `q`, on the current line with only ASCII
    // bytes between the line's start and it.
    const auto span_at = [&](const char* q) {
      // (The column is cut to 32 bits by the shift.)
      locs[sid] = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(q) - origin) << 32) | line;
      return sid++;
    };
    for (;;) {
      if (w > limit) [[unlikely]] {
        save();
        grow();
        load();
      }
      const unsigned char c = static_cast<unsigned char>(*p);
      switch (kAction[c]) {
        case kActPrefix: {
          const unsigned char c1 = static_cast<unsigned char>(p[1]);
          if (c1 == '"' || c1 == '\'' || c1 == '#') goto general;
          if (c1 == 'r' && c != 'r' && (p[2] == '"' || p[2] == '#')) goto general;
          [[fallthrough]];
        }
        case kActIdent: {
          const char* e = eat_ascii_id_padded(p + 1);
          const unsigned char next = static_cast<unsigned char>(*e);
          // More identifier characters, or a prefix that makes no literal.
          if (next >= 0x80 || next == '"' || next == '\'') goto general;
          const std::string_view text(p, static_cast<size_t>(e - p));
          w->text = text.size() <= kCachedText ? texts.get(text, end + SourceCopy::kPad) : Text(text);
          put_head(w++, TokenKind::Ident, Delimiter::Parenthesis, Spacing::Alone, 0, span_at(p));
          // Mostly one blank follows.
          p = e + (*e == ' ');
          continue;
        }
        case kActBlank:
          ++p;
          continue;
        case kActNewline:
          ++line;
          origin = reinterpret_cast<uintptr_t>(p);
          p = eat_spaces_padded(p + 1);
          continue;
        case kActSlash:
          if (p[1] == '/' || p[1] == '*') goto general;
          [[fallthrough]];
        case kActPunct: {
          // Joint when the next token, with nothing in between, is
          // punctuation too; a `/` that starts a comment is not.
          const unsigned char next = static_cast<unsigned char>(p[1]);
          bool joint = has(next, kOp);
          if (next == '/') joint = p[2] != '/' && p[2] != '*';
          put_head(w++, TokenKind::Punct, Delimiter::Parenthesis, joint ? Spacing::Joint : Spacing::Alone, c,
                   span_at(p));
          p += 1 + (next == ' ');
          continue;
        }
        case kActOpen: {
          const uint32_t whole = span_at(p);
          w->span_open = Span{span_at(p)};
          w->match = open;
          open = static_cast<uint32_t>(w - toks);
          put_head(w++, TokenKind::Open, delimiter_of(c), Spacing::Alone, 0, whole);
          ++p;
          continue;
        }
        case kActClose: {
          const Delimiter d = delimiter_of(c);
          if (open == kNoIndex || toks[open].delim != d) [[unlikely]] {
            save();
            return bad_close(c);
          }
          Token& o = toks[open];
          const uint32_t span = span_at(p);
          o.span_close = Span{span};
          w->match = open;
          open = o.match;
          o.match = static_cast<uint32_t>(w - toks);
          put_head(w++, TokenKind::Close, d, Spacing::Alone, 0, span);
          ++p;
          continue;
        }
        case kActZero:
          if (p >= end) goto done;
          [[fallthrough]];
        default:
        general:
          save();
          if (!token()) return std::move(*err_);
          load();
          continue;
      }
    }
  done:
    save();
    return finish();
  }

 private:
  // A `#!` line at the start that is no inner attribute is not Rust: the
  // host drops it, and so does the lexer.
  void skip_shebang() {
    if (!starts_with_shebang(begin_, end_)) return;
    const void* nl = std::memchr(p_, '\n', static_cast<size_t>(end_ - p_));
    advance(nl ? static_cast<const char*>(nl) : end_);
  }

  // At the end of the input: every group closed, and the buffer and the
  // span map cut to what was written.
  Result<TokenBuffer> finish() {
    if (open_ != kNoIndex) {
      const Token& o = toks_[open_];
      fail(loc_of(o.span), "unclosed delimiter `", opening_char(o.delim), "`");
      return std::move(*err_);
    }
    map_.resize(static_cast<size_t>(lw_ - locs_));
    tv_.resize(static_cast<size_t>(w_ - toks_));
    return std::move(out_);
  }

  // --- cursor ---------------------------------------------------------------
  unsigned char at(const char* p) const { return byte_at(p, end_); }
  std::pair<uint32_t, size_t> char_at(const char* p) const { return decode(p, end_); }
  uint32_t cp_at(const char* p) const { return decode(p, end_).first; }

  // Line:column of `p`, which is on the current line with only ASCII bytes
  // between the cursor and it.
  Loc loc_at(const char* p) const { return {line_, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) - origin_)}; }
  Loc here() const { return loc_at(p_); }
  // A line starts at `p`.
  void new_line(const char* p) {
    ++line_;
    origin_ = reinterpret_cast<uintptr_t>(p) - 1;
  }

  // Moves the cursor to `to` (at a character boundary), counting the lines
  // and the multi-byte characters on the way.
  void advance(const char* to) {
    const char* p = p_;
    while (p < to) {
      const unsigned char b = static_cast<unsigned char>(*p);
      if (b < 0x80) {
        ++p;
        if (b == '\n') new_line(p);
      } else {
        const size_t len = decode_slow(p, end_).second;
        origin_ += len - 1;
        p += len;
      }
    }
    p_ = to;
  }

  // The end of the identifier characters from `p` on (the line does not
  // change inside them).
  const char* eat_id(const char* p) {
    for (;;) {
      p = eat_ascii_id_padded(p);
      if (p >= end_ || static_cast<unsigned char>(*p) < 0x80) return p;
      const auto [c, len] = decode_slow(p, end_);
      if (!is_id_continue(c)) return p;
      origin_ += len - 1;
      p += len;
    }
  }

  // An identifier right after a literal is its suffix.
  void suffix() {
    if (is_id_start(cp_at(p_))) p_ = eat_id(p_);
  }

  // Records the error at `at`, its message the concatenation of `parts`
  // (texts, characters and numbers), and returns false. The span map gets
  // the locations of the tokens so far and then that of the error.
  template <class... Parts>
  [[gnu::cold, gnu::noinline]] bool fail(Loc at, const Parts&... parts) {
    map_.resize(static_cast<size_t>(lw_ - locs_));
    const Span span = map_.add(at);
    std::string message = map_.at(span) + ": ";
    (append(message, parts), ...);
    err_.emplace(span, std::move(message));
    return false;
  }
  static void append(std::string& s, std::string_view part) { s += part; }
  static void append(std::string& s, char part) { s += part; }
  static void append(std::string& s, uint32_t part) { s += std::to_string(part); }
  // A character as the messages name it.
  struct Described {
    uint32_t c;
  };
  static void append(std::string& s, Described part) { s += describe(part.c); }

  // --- output ---------------------------------------------------------------
  // Tokens and locations are written straight into the buffer and the span
  // map, which are made longer a chunk at a time (and cut to what was
  // written at the end). A step of the lexer writes at most `kStepTokens`
  // tokens, and at most twice as many locations as tokens.
  static constexpr size_t kChunk = 256;
  static constexpr size_t kStepTokens = 8;
  // Room for one more chunk of tokens, and for twice as many locations as
  // there is room for tokens.
  [[gnu::noinline]] void grow() {
    const size_t tokens = static_cast<size_t>(w_ - toks_);
    const size_t locs = static_cast<size_t>(lw_ - locs_);
    tv_.resize(tv_.size() + kChunk);
    toks_ = tv_.data();
    w_ = toks_ + tokens;
    limit_ = toks_ + (tv_.size() - kStepTokens);
    locs_ = map_.resize(locs + 2 * (tv_.size() - tokens));
    lw_ = locs_ + locs;
  }
  // The location of a span given in this run.
  Loc loc_of(Span s) const { return SourceMap::unpack(locs_[s.id]); }
  Span add(Loc loc) {
    *lw_ = SourceMap::pack(loc);
    return Span{static_cast<uint32_t>(lw_++ - locs_)};
  }
  Token& push(TokenKind kind, Span span) {
    Token& t = *w_++;
    t.kind = kind;
    t.span = span;
    return t;
  }
  void push_punct(char ch, Spacing spacing, Span span) {
    Token& t = push(TokenKind::Punct, span);
    t.ch = ch;
    t.spacing = spacing;
  }
  // A token whose text is `text`, which lies before `end` (where the text
  // cache may read ahead up to).
  void push_text(TokenKind kind, std::string_view text, Span span, const char* end) {
    push(kind, span).text = text.size() <= kCachedText ? texts_.get(text, end) : Text(text);
  }
  void push_text(TokenKind kind, std::string_view text, Span span) {
    push_text(kind, text, span, end_ + SourceCopy::kPad);
  }
  // Longer texts, mostly string literals, seldom repeat.
  static constexpr size_t kCachedText = TextCache::kMaxText;
  bool push_literal(Loc loc, const char* start) {
    push_text(TokenKind::Literal, std::string_view(start, static_cast<size_t>(p_ - start)), add(loc));
    return true;
  }

  // --- tokens ---------------------------------------------------------------
  // Any one token, or the blanks or comment before one.
  bool token() {
    const unsigned char c = static_cast<unsigned char>(*p_);
    if (has(c, kIdStart)) {
      const Loc loc = here();
      if (c == 'r' || c == 'b' || c == 'c') return prefixed(loc, c);
      return ident(loc);
    }
    if (has(c, kBlank) || c == '\n') {
      const char* p = p_;
      for (; p < end_; ++p) {
        const unsigned char b = static_cast<unsigned char>(*p);
        if (b == '\n') {
          new_line(p + 1);
        } else if (!has(b, kBlank)) {
          break;
        }
      }
      p_ = p;
      return true;
    }
    const Loc loc = here();
    switch (c) {
      case '(':
        return open(loc, Delimiter::Parenthesis);
      case '[':
        return open(loc, Delimiter::Bracket);
      case '{':
        return open(loc, Delimiter::Brace);
      case ')':
      case ']':
      case '}':
        return close(loc, c);
      case '\'':
        return lifetime_or_char(loc);
      case '"':
        return double_quoted(loc, 0, "unterminated double quote string");
      case '/': {
        const unsigned char c1 = at(p_ + 1);
        if (c1 == '/') return line_comment(loc);
        if (c1 == '*') return block_comment(loc);
        return punct(loc);
      }
      default:
        break;
    }
    if (has(c, kDigit)) return number(loc);
    if (has(c, kOp)) return punct(loc);
    if (c < 0x80) return fail(loc, "unknown start of token: ", Described{c});
    const auto [cp, len] = decode_slow(p_, end_);
    if (is_whitespace(cp)) {
      origin_ += len - 1;
      p_ += len;
      return true;
    }
    if (is_id_start(cp)) return ident(loc);
    return fail(loc, "unknown start of token: ", Described{cp});
  }

  // A token starting with `r`, `b` or `c`: a raw identifier, a prefixed
  // literal, or else an identifier.
  bool prefixed(Loc loc, unsigned char c) {
    const unsigned char c1 = at(p_ + 1);
    if (c == 'r') {
      if (c1 == '#' && is_id_start(cp_at(p_ + 2))) return raw_ident(loc);
      if (c1 == '#' || c1 == '"') return raw_string(loc, 1);
      return ident(loc);
    }
    if (c == 'b' && c1 == '\'') return quoted_char(loc, 1, "unterminated byte constant");
    if (c1 == '"') {
      return double_quoted(loc, 1, c == 'b' ? "unterminated double quote byte string" : "unterminated C string");
    }
    if (c1 == 'r') {
      const unsigned char c2 = at(p_ + 2);
      if (c2 == '"' || c2 == '#') return raw_string(loc, 2);
    }
    return ident(loc);
  }

  bool line_comment(Loc loc) {
    const char* start = p_;
    const DocStyle style = line_doc_style(p_, end_);
    const void* nl = std::memchr(p_, '\n', static_cast<size_t>(end_ - p_));
    if (nl) {
      // The line feed that follows resets the column: the characters before
      // it need no counting.
      p_ = static_cast<const char*>(nl);
    } else {
      advance(end_);
    }
    if (style != DocStyle::None) {
      doc(loc, style, std::string_view(start + 3, static_cast<size_t>(p_ - start - 3)));
    }
    return true;
  }

  bool block_comment(Loc loc) {
    const char* start = p_;
    const DocStyle style = block_doc_style(p_, end_);
    const char* end = block_comment_end(p_, end_);
    if (!end) {
      return fail(loc, std::string_view(style == DocStyle::None ? "unterminated block comment"
                                                                : "unterminated block doc-comment"));
    }
    advance(end);
    if (style != DocStyle::None) {
      doc(loc, style, std::string_view(start + 3, static_cast<size_t>(end - 2 - (start + 3))));
    }
    return true;
  }

  // `#[doc = r"…"]` (`#![…]` for an inner comment), every token at `loc`. The
  // raw string has just enough `#`s that no `"` followed by them occurs in
  // the text.
  void doc(Loc loc, DocStyle style, std::string_view text) {
    size_t hashes = 0;
    if (text.find('"') != std::string_view::npos) {
      size_t run = 0;  // `"` and the `#`s after it, so far
      for (char ch : text) {
        run = ch == '"' ? 1 : (ch == '#' && run > 0) ? run + 1 : 0;
        if (run > hashes) hashes = run;
      }
    }
    std::string& lit = doc_text_;
    lit.clear();
    lit += 'r';
    lit.append(hashes, '#');
    lit += '"';
    lit += text;
    lit += '"';
    lit.append(hashes, '#');

    push_punct('#', Spacing::Alone, add(loc));
    if (style == DocStyle::Inner) push_punct('!', Spacing::Alone, add(loc));
    const Span whole = add(loc);
    const Span open = add(loc);
    const Span close = add(loc);
    const uint32_t g = static_cast<uint32_t>(w_ - toks_);
    Token& o = push(TokenKind::Open, whole);
    o.delim = Delimiter::Bracket;
    o.span_open = open;
    o.match = open_;
    open_ = g;
    push(TokenKind::Ident, add(loc)).text = doc_name_;
    push_punct('=', Spacing::Alone, add(loc));
    push_text(TokenKind::Literal, lit, add(loc), lit.data() + lit.size());
    link_close(Delimiter::Bracket, close);
  }

  // Appends the Close of the innermost open group.
  void link_close(Delimiter d, Span span) {
    const uint32_t g = open_;
    Token& o = toks_[g];
    o.span_close = span;
    open_ = o.match;
    o.match = static_cast<uint32_t>(w_ - toks_);
    Token& c = push(TokenKind::Close, span);
    c.delim = d;
    c.match = g;
  }

  bool open(Loc loc, Delimiter d) {
    const Span whole = add(loc);
    const Span open = add(loc);
    const uint32_t index = static_cast<uint32_t>(w_ - toks_);
    Token& t = push(TokenKind::Open, whole);
    t.delim = d;
    t.span_open = open;
    t.match = open_;
    open_ = index;
    ++p_;
    return true;
  }

  bool close(Loc loc, unsigned char c) {
    const Delimiter d = delimiter_of(c);
    if (open_ == kNoIndex || toks_[open_].delim != d) return close_error(loc, c);
    link_close(d, add(loc));
    ++p_;
    return true;
  }

  // A closing delimiter at `loc` that closes no open group.
  bool close_error(Loc loc, unsigned char c) {
    const char ch = static_cast<char>(c);
    if (open_ == kNoIndex) return fail(loc, "unexpected closing delimiter `", ch, "`");
    const Token& o = toks_[open_];
    const Loc at = loc_of(o.span);
    return fail(loc, "mismatched closing delimiter `", ch, "` for `", opening_char(o.delim), "` opened at ", at.line,
                ":", at.col);
  }
  [[gnu::cold, gnu::noinline]] Result<TokenBuffer> bad_close(unsigned char c) {
    close_error(here(), c);
    return std::move(*err_);
  }

  bool punct(Loc loc) {
    const char ch = *p_;
    // Joint when the next token, with nothing in between, is punctuation
    // too; a `/` that starts a comment is not.
    const unsigned char next = at(p_ + 1);
    bool joint = has(next, kOp);
    if (next == '/') {
      const unsigned char after = at(p_ + 2);
      joint = after != '/' && after != '*';
    }
    ++p_;
    push_punct(ch, joint ? Spacing::Joint : Spacing::Alone, add(loc));
    return true;
  }

  bool ident(Loc loc) {
    const char* start = p_;
    const char* end = eat_id(p_);
    const std::string_view text(start, static_cast<size_t>(end - start));
    const unsigned char next = at(end);
    // `name#` is reserved from the 2021 edition on, but older crates use it
    // (`#a#b` in quasi-quotes), so it lexes as the identifier and a `#`.
    if (next == '"' || next == '\'') {
      return fail(loc, "prefix `", text, "` is unknown");
    }
    p_ = end;
    push_text(TokenKind::Ident, text, add(loc));
    return true;
  }

  bool raw_ident(Loc loc) {
    const char* start = p_;
    const char* end = eat_id(p_ + 2);
    const std::string_view text(start, static_cast<size_t>(end - start));
    const std::string_view name = text.substr(2);
    if (name == "_" || name == "self" || name == "super" || name == "crate" || name == "Self") {
      return fail(loc, "`", name, "` cannot be a raw identifier");
    }
    p_ = end;
    push_text(TokenKind::Ident, text, add(loc));
    return true;
  }

  bool double_quoted(Loc loc, size_t prefix, const char* unterminated) {
    const char* start = p_;
    const char* p = p_ + prefix + 1;
    for (;;) {
      if (p >= end_) return fail(loc, std::string_view(unterminated));
      const char c = *p++;
      if (c == '"') break;
      // The escaped character, `\` and `"` included; only its first byte
      // need be skipped, as no later byte of a character is a `"` or a `\`.
      if (c == '\\' && p < end_) ++p;
    }
    advance(p);
    suffix();
    return push_literal(loc, start);
  }

  bool raw_string(Loc loc, size_t prefix) {
    const char* start = p_;
    const char* p = p_ + prefix;
    const char* hashes_start = p;
    while (p < end_ && *p == '#') ++p;
    const size_t hashes = static_cast<size_t>(p - hashes_start);
    if (hashes > 255) {
      return fail(loc, "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols");
    }
    if (at(p) != '"') {
      return fail(loc_at(p), "found invalid character; only `#` is allowed in raw string delimitation");
    }
    ++p;
    for (;;) {
      const void* quote = std::memchr(p, '"', static_cast<size_t>(end_ - p));
      if (!quote) return fail(loc, "unterminated raw string");
      p = static_cast<const char*>(quote) + 1;
      size_t n = 0;
      while (n < hashes && p < end_ && *p == '#') {
        ++p;
        ++n;
      }
      if (n == hashes) break;
    }
    advance(p);
    suffix();
    return push_literal(loc, start);
  }

  // The end of a character literal whose opening quote is just before `p`;
  // null when the literal is not closed on its line.
  const char* single_quoted_rest(const char* p) const {
    const auto [c0, len0] = char_at(p);
    if (c0 != '\\' && cp_at(p + len0) == '\'') return p + len0 + 1;
    for (;;) {
      const auto [c, len] = char_at(p);
      if (c == '\'') return p + 1;
      if (c == '/' || c == kEof || (c == '\n' && at(p + 1) != '\'')) return nullptr;
      p += len;
      if (c == '\\') p += char_at(p).second;
    }
  }

  bool quoted_char(Loc loc, size_t prefix, const char* unterminated) {
    const char* start = p_;
    const char* p = p_ + prefix + 1;
    if (at(p) == '\'') return fail(loc, "empty character literal");
    const char* end = single_quoted_rest(p);
    if (!end) return fail(loc, std::string_view(unterminated));
    advance(end);
    suffix();
    return push_literal(loc, start);
  }

  bool lifetime_or_char(Loc loc) {
    const char* name = p_ + 1;
    const auto [c1, len1] = char_at(name);
    const uint32_t c2 = cp_at(name + len1);
    // `'x'` is a character; so is anything that cannot start an identifier.
    if (c2 == '\'' || !(is_id_start(c1) || is_digit(c1))) {
      return quoted_char(loc, 0, "unterminated character literal");
    }
    const Loc name_loc = loc_at(name);
    const char* p = name;
    if (c1 == 'r' && c2 == '#' && is_id_start(cp_at(p + 2))) p += 2;  // `'r#name`
    const bool starts_with_number = has(at(p), kDigit);
    p = eat_id(p);  // the first character is a digit or starts an identifier
    if (at(p) == '\'') {
      // `'ab'`: a quoted text that is not a character
      return fail(loc, "character literal may only contain one codepoint: ",
                  std::string_view(p_, static_cast<size_t>(p + 1 - p_)));
    }
    if (starts_with_number) return fail(loc, "lifetimes cannot start with a number");
    if (at(p) == '#') return fail(loc, "unknown prefix on lifetime");
    p_ = p;
    push_punct('\'', Spacing::Joint, add(loc));
    push_text(TokenKind::Ident, std::string_view(name, static_cast<size_t>(p - name)), add(name_loc));
    return true;
  }

  // Digits and `_` from `p` on; true when there was at least one digit.
  bool eat_digits(const char*& p, bool hex) const {
    const uint8_t digit = hex ? kHexDigit : kDigit;
    bool any = false;
    for (; p < end_; ++p) {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (has(c, digit)) {
        any = true;
      } else if (c != '_') {
        break;
      }
    }
    return any;
  }

  // At `e` or `E`: that, an optional sign and the digits.
  bool exponent(Loc loc, const char*& p) {
    ++p;
    if (at(p) == '+' || at(p) == '-') ++p;
    if (!eat_digits(p, false)) return fail(loc, "expected at least one digit in exponent");
    return true;
  }

  bool number(Loc loc) {
    const char* start = p_;
    const char* p = p_;
    const char* base = nullptr;  // name of a non-decimal base
    const unsigned char d0 = static_cast<unsigned char>(*p++);
    const unsigned char b = at(p);
    if (d0 == '0' && (b == 'b' || b == 'o' || b == 'x')) {
      base = b == 'b' ? "binary" : b == 'o' ? "octal" : "hexadecimal";
      ++p;
      if (!eat_digits(p, b == 'x')) return fail(loc, "no valid digits found for number");
    } else {
      eat_digits(p, false);
    }
    bool is_float = false;
    // `1.` is a float unless a range (`1..2`) or a field or method (`1.foo`)
    // follows.
    if (at(p) == '.' && at(p + 1) != '.' && !is_id_start(cp_at(p + 1))) {
      is_float = true;
      ++p;
      if (has(at(p), kDigit)) {
        eat_digits(p, false);
        if ((at(p) == 'e' || at(p) == 'E') && !exponent(loc, p)) return false;
      }
    } else if (at(p) == 'e' || at(p) == 'E') {
      is_float = true;
      if (!exponent(loc, p)) return false;
    }
    if (is_float && base) return fail(loc, std::string_view(base), " float literal is not supported");
    p_ = p;
    suffix();
    return push_literal(loc, start);
  }

  const char* const begin_;
  const char* p_;
  const char* const end_;
  uintptr_t origin_;  // see above
  uint32_t line_ = 1;
  uint32_t open_ = kNoIndex;  // see above
  SourceMap& map_;
  TokenBuffer out_;
  std::vector<Token>& tv_;  // those of `out_`
  Token* toks_ = nullptr;   // the tokens so far, up to `w_`
  Token* w_ = nullptr;
  Token* limit_ = nullptr;  // where the room for another step ends
  uint64_t* locs_;          // the span map, written up to `lw_`
  uint64_t* lw_;
  TextCache& texts_;
  const Text doc_name_;
  std::string doc_text_;
  std::optional<ParseError> err_;
};

}  // namespace

Result<TokenBuffer> lex(std::string_view src, SourceMap& map) {
  // (An empty view may have no data at all, which must not be read.)
  if (src.empty()) return TokenBuffer();
  std::string normalized;
  if (needs_normalizing(src)) {
    normalized = normalize(src);
    src = normalized;
  }
  SourceCopy& copy = SourceCopy::of_this_thread();
  Result<TokenBuffer> r = Lexer(copy.copy(src), src.size(), map).run();
  copy.trim();
  return r;
}

}  // namespace gulm::syntax
