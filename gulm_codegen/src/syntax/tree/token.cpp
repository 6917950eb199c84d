#include "token.h"

#include <exception>
#include <initializer_list>
#include <new>

#include "../../base/check.h"
#include "../../base/scope.h"

// Under AddressSanitizer the chunks that a thread keeps between scopes are
// poisoned, so that a text read after its scope ended is reported as if
// its chunk had been freed.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GULM_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define GULM_ASAN 1
#endif
#if defined(GULM_ASAN)
#include <sanitizer/asan_interface.h>
#define GULM_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define GULM_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define GULM_POISON(p, n) ((void)(p), (void)(n))
#define GULM_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace gulm::syntax {

// Interned texts: an open-addressing table of the texts made so far, and the
// chunks their characters live in. A store belongs to one scope (or is a
// thread's default store) and frees everything when it goes.
class TextStore {
 public:
  TextStore() = default;
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;
  TextStore* next = nullptr;  // default stores only: see `all_default_stores`

  const char* intern(std::string_view s) {
    const uint64_t h = hash(s);
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.chars == nullptr) {
        slot.hash = h;
        slot.chars = store(s);
        ++count_;
        return slot.chars;
      }
      if (slot.hash == h && Text::size_at(slot.chars) == s.size() && std::memcmp(slot.chars, s.data(), s.size()) == 0) {
        return slot.chars;
      }
    }
  }

  size_t bytes() const { return slots_.capacity() * sizeof(Slot) + chunks_.bytes(); }

 private:
  struct Slot {
    uint64_t hash = 0;
    const char* chars = nullptr;
  };

  // An expansion interns a few kilobytes: the table starts small.
  static constexpr size_t kFirstSlots = 256;

  // A word-at-a-time multiplicative hash; strong enough for a table whose
  // keys are identifiers and literals.
  static uint64_t hash(std::string_view s) {
    constexpr uint64_t kMul = 0x9e3779b97f4a7c15ull;
    uint64_t h = s.size() * kMul;
    const char* p = s.data();
    size_t n = s.size();
    for (; n >= 8; n -= 8, p += 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      h = (h ^ w) * kMul;
      h ^= h >> 29;
    }
    if (n > 0) {
      uint64_t w = 0;
      std::memcpy(&w, p, n);
      h = (h ^ w) * kMul;
    }
    h ^= h >> 32;
    h *= kMul;
    return h ^ (h >> 29);
  }

  // Copies `s` behind its header and before a NUL; returns the characters.
  const char* store(std::string_view s) {
    const size_t need = Text::kHeader + s.size() + 1;
    char* at = chunks_.cut((need + 7) & ~size_t{7});
    const uint32_t header[2] = {is_keyword(s) ? Text::kKeyword : 0, static_cast<uint32_t>(s.size())};
    std::memcpy(at, header, sizeof header);
    if (!s.empty()) std::memcpy(at + Text::kHeader, s.data(), s.size());
    at[Text::kHeader + s.size()] = '\0';
    return at + Text::kHeader;
  }

  void grow() {
    std::vector<Slot> old(slots_.empty() ? kFirstSlots : slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.chars == nullptr) continue;
      size_t i = static_cast<size_t>(slot.hash) & mask;
      while (slots_[i].chars != nullptr) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
  detail::Chunks chunks_;
};

namespace {

// The texts of code that runs outside any scope go to a store of the thread
// that is never freed (those texts must stay valid for as long as anything
// may hold them); every such store stays reachable from this list, so leak
// checkers do not count it.
TextStore* all_default_stores = nullptr;

TextStore& default_store() {
  thread_local TextStore* store = [] {
    TextStore* s = new TextStore;
    s->next = __atomic_load_n(&all_default_stores, __ATOMIC_RELAXED);
    while (!__atomic_compare_exchange_n(&all_default_stores, &s->next, s, true, __ATOMIC_RELEASE, __ATOMIC_RELAXED)) {
    }
    return s;
  }();
  return *store;
}

// Plain thread-local data, without constructors: no guard on each use.
thread_local Scope* innermost = nullptr;
thread_local uint64_t last_serial = 0;

// This thread's chunks between scopes. Plain thread-local data, like the
// other per-thread state here; `ChunkReaper` frees them with the thread,
// armed when the cache first takes one.
thread_local char* kept_chunks[detail::Chunks::kKeptChunks];
thread_local size_t kept_count = 0;
// Set once the reaper has run: a scope that ends later still, in another
// thread-local object's destructor, gives its chunks back to the system.
thread_local bool kept_gone = false;

struct ChunkReaper {
  ~ChunkReaper() {
    while (kept_count > 0) {
      char* c = kept_chunks[--kept_count];
      GULM_UNPOISON(c, detail::Chunks::kChunkBytes);
      ::operator delete(c);
    }
    kept_gone = true;
  }
};

__attribute__((noinline)) void arm_chunk_reaper() {
  thread_local ChunkReaper reaper;
  (void)reaper;
}

}  // namespace

detail::Chunks::~Chunks() {
  for (char* c : chunks_) {
    if (kept_count < kKeptChunks && !kept_gone) {
      if (kept_count == 0) arm_chunk_reaper();
      GULM_POISON(c, kChunkBytes);
      kept_chunks[kept_count++] = c;
    } else {
      ::operator delete(c);
    }
  }
  for (char* c : own_) ::operator delete(c);
}

char* detail::Chunks::cut_slow(size_t bytes) {
  if (bytes > kChunkBytes / 4) {
    own_.reserve(own_.size() + 1);
    char* c = static_cast<char*>(::operator new(bytes));
    own_.push_back(c);
    own_bytes_ += bytes;
    return c;
  }
  chunks_.reserve(chunks_.size() + 1);
  if (kept_count > 0) {
    free_ = kept_chunks[--kept_count];
    GULM_UNPOISON(free_, kChunkBytes);
  } else {
    free_ = static_cast<char*>(::operator new(kChunkBytes));
  }
  chunks_.push_back(free_);
  left_ = kChunkBytes;
  return cut(bytes);
}

size_t detail::Chunks::kept_bytes() { return kept_count * kChunkBytes; }

size_t Scope::kept_bytes() { return detail::Chunks::kept_bytes(); }

Scope::Scope() noexcept : texts_(nullptr), blocks_(nullptr), outer_(innermost), serial_(++last_serial) {
  innermost = this;
}

namespace {

// The storage of a scope that ended while some of it was still in use:
// kept for the rest of the process, and reachable from this list, so that
// leak checkers do not count it.
struct Abandoned {
  TextStore* texts;
  BlockPool* blocks;
  Abandoned* next;
};
Abandoned* all_abandoned = nullptr;

void abandon(TextStore* texts, BlockPool* blocks) noexcept {
  if (texts == nullptr && blocks == nullptr) return;
  // Without room for the record the storage is kept all the same.
  auto* a = new (std::nothrow) Abandoned{texts, blocks, __atomic_load_n(&all_abandoned, __ATOMIC_RELAXED)};
  if (a == nullptr) return;
  while (!__atomic_compare_exchange_n(&all_abandoned, &a->next, a, true, __ATOMIC_RELEASE, __ATOMIC_RELAXED)) {
  }
}

}  // namespace

Scope::~Scope() noexcept(false) {
  const bool in_order = innermost == this;
  const bool trees_gone = detail::block_pool_idle(blocks_);
  if (in_order) {
    innermost = outer_;
  } else {
    // The scopes opened inside this one stay open, inside its outer one.
    // (A scope of another thread is in no chain of this one.)
    for (Scope* s = innermost; s != nullptr; s = s->outer_) {
      if (s->outer_ == this) {
        s->outer_ = outer_;
        break;
      }
    }
  }
  if (in_order && trees_gone) {
    detail::end_block_pool(blocks_);
    delete texts_;
    return;
  }
  // Freed, the texts would go under the scopes still open inside this one,
  // and the blocks under the trees still in use.
  abandon(texts_, blocks_);
  if (std::uncaught_exceptions() > 0) return;
  GULM_CHECK(in_order, "a syntax::Scope ended before the scopes opened inside it, or on another thread");
  GULM_CHECK(trees_gone, "a syntax tree outlived the syntax::Scope it was made in");
}

Scope* Scope::current() { return innermost; }

uint64_t Scope::current_serial() { return innermost != nullptr ? innermost->serial_ : 0; }

size_t Scope::text_bytes() const { return texts_ != nullptr ? texts_->bytes() : 0; }

const char* Text::intern(std::string_view s) {
  if (s.empty()) return kEmpty + kHeader;
  Scope* scope = innermost;
  if (scope == nullptr) return default_store().intern(s);
  // Made on the first text, so that opening a scope cannot fail.
  if (scope->texts_ == nullptr) scope->texts_ = new TextStore;
  return scope->texts_->intern(s);
}

namespace {

// Strict and reserved words of the language, and `_`, with whether each
// begins or joins a construct (see is_syntax_keyword).
struct Keyword {
  std::string_view word;
  bool syntax;
};
constexpr Keyword kKeywords[] = {
    {"_", false},       {"as", true},        {"do", false},      {"fn", true},       {"if", true},
    {"in", true},       {"box", true},       {"dyn", true},      {"for", true},      {"let", true},
    {"mod", true},      {"mut", true},       {"pub", true},      {"ref", true},      {"try", false},
    {"use", true},      {"Self", false},     {"else", true},     {"enum", true},     {"impl", true},
    {"loop", true},     {"move", true},      {"priv", false},    {"self", false},    {"true", false},
    {"type", true},     {"async", true},     {"await", true},    {"break", true},    {"const", true},
    {"crate", true},    {"false", false},    {"final", false},   {"macro", false},   {"match", true},
    {"super", false},   {"trait", true},     {"where", true},    {"while", true},    {"yield", true},
    {"become", false},  {"extern", true},    {"return", true},   {"static", true},   {"struct", true},
    {"typeof", false},  {"unsafe", true},    {"unsized", false}, {"virtual", false}, {"abstract", false},
    {"continue", true}, {"override", false},
};

// Where the keywords of each length start in kKeywords, which lists them by
// length: kByLength[n] up to kByLength[n + 1].
constexpr uint8_t kByLength[] = {0, 0, 1, 6, 16, 26, 40, 47, 49, 52};
constexpr bool by_length() {
  if (kByLength[9] != std::size(kKeywords)) return false;
  for (size_t n = 1; n <= 8; ++n)
    for (size_t i = kByLength[n]; i < kByLength[n + 1]; ++i)
      if (kKeywords[i].word.size() != n) return false;
  return true;
}
static_assert(by_length(), "kByLength does not match kKeywords");

const Keyword* find_keyword(std::string_view w) {
  // Every text interned asks, so this compares only words of the same
  // length, and their bytes directly.
  const size_t n = w.size();
  if (n == 0 || n > 8) return nullptr;
  const char* p = w.data();
  for (unsigned i = kByLength[n]; i < kByLength[n + 1]; ++i) {
    const char* k = kKeywords[i].word.data();
    if (k[0] == p[0] && std::memcmp(k, p, n) == 0) return &kKeywords[i];
  }
  return nullptr;
}

}  // namespace

bool is_keyword(std::string_view w) { return find_keyword(w) != nullptr; }

bool is_syntax_keyword(std::string_view w) {
  const Keyword* k = find_keyword(w);
  return k != nullptr && k->syntax;
}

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

void TokenBuffer::close_group(size_t open_index) {
  Token& open = toks_[open_index];
  push(Token::close(open.delim, open.span_close));
}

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
    case Delimiter::Parenthesis:
      return '(';
    case Delimiter::Brace:
      return '{';
    case Delimiter::Bracket:
      return '[';
    case Delimiter::None:
      return 0;
  }
  return 0;
}

char close_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return ')';
    case Delimiter::Brace:
      return '}';
    case Delimiter::Bracket:
      return ']';
    case Delimiter::None:
      return 0;
  }
  return 0;
}

}  // namespace gulm::syntax
