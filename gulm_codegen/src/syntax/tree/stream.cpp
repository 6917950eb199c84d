/*
 * Moves a cursor over a flat token array in which an Open token holds the index of its Close, so a
 * group can be skipped, entered or built into a tree without searching for its end. Entering a
 * group yields a stream bounded by that group; leaving it records the first unread token in a
 * shared slot, which `all_read` turns into an error once the reader has succeeded. Groups and
 * recursive rules count against one depth bound, derived from the stack that the calling thread
 * has left.
 */
#include "stream.h"

#include <cstdint>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#endif

#include "../../base/stack.h"

namespace gulm::syntax {

ParseError::ParseError(Span span, std::string message) { entries_.push_back({span, std::move(message)}); }

// An empty list gets one entry with an empty message at the call site, so an error built here has
// at least one entry.
ParseError::ParseError(std::vector<Entry> entries) : entries_(std::move(entries)) {
  if (entries_.empty()) entries_.push_back({Span::call_site(), std::string()});
}

ParseError::ParseError(ParseError&& other) noexcept = default;
ParseError::ParseError(const ParseError& other) = default;
ParseError& ParseError::operator=(ParseError&& other) noexcept = default;
ParseError& ParseError::operator=(const ParseError& other) = default;
ParseError::~ParseError() = default;

void ParseError::combine(ParseError other) {
  for (auto& e : other.entries_) entries_.push_back(std::move(e));
}

ParseStream::ParseStream(const TokenBuffer& buf, UnexpectedSlot* slot, DepthCounter* depth, Span scope)
    : toks_(buf.tokens().data()),
      pos_(0),
      end_(static_cast<uint32_t>(buf.size())),
      scope_(scope),
      top_(true),
      slot_(slot),
      depth_(depth) {}

// Steps over whole trees by jumping to `match + 1`. In `a (b c) d` with the cursor at `a` (token
// 0), n = 2 goes 0, 1, 5 and gives `d`.
const Token* ParseStream::peek_ahead(size_t n) const {
  uint32_t p = pos_;
  for (; n > 0 && p < end_; --n) {
    p = toks_[p].kind == TokenKind::Open ? toks_[p].match + 1 : p + 1;
  }
  return p < end_ ? &toks_[p] : nullptr;
}

Span ParseStream::span() const {
  if (is_empty()) return scope_;
  const Token& t = toks_[pos_];
  return t.kind == TokenKind::Open ? t.span_open : t.span;
}

ParseError ParseStream::error(std::string_view message) const {
  if (is_empty()) {
    std::string msg = "unexpected end of input, ";
    msg += message;
    return ParseError(scope_, std::move(msg));
  }
  return ParseError(span(), std::string(message));
}

ParseError ParseStream::error_expected_token(std::string_view what) const {
  std::string msg = "expected `";
  msg += what;
  msg += "`";
  return ParseError(span(), std::move(msg));
}

// The first character is compared again because its spacing is still unchecked. The last one's
// spacing is ignored, so `..` also matches at the start of `..=`.
bool ParseStream::peek_op_rest(std::string_view op) const {
  if (pos_ + op.size() > end_) return false;
  for (size_t i = 0; i < op.size(); ++i) {
    const Token& t = toks_[pos_ + i];
    if (t.kind != TokenKind::Punct || t.ch != op[i]) return false;
    if (i + 1 < op.size() && t.spacing != Spacing::Joint) return false;
  }
  return true;
}

// Reads the current token unchecked, so the stream must not be at its end.
Node ParseStream::next_tree() {
  const Token& t = toks_[pos_];
  if (t.kind != TokenKind::Open) {
    ++pos_;
    return Node::leaf(t);
  }
  // Build the group iteratively so that deep token trees cost no stack;
  // the groups being filled are kept in a small array, and in a vector
  // beyond its depth.
  const uint32_t end = t.match;
  Node root = Node::group(t.delim, t.span, t.span_open, t.span_close);
  constexpr size_t kShallow = 32;
  Node* shallow[kShallow];
  Stack<Node*> deep;
  size_t depth = 0;
  Node* top = &root;
  // Starts after the root's Open and stops before its Close, so a Close met here ends an inner
  // group and `depth` cannot drop below zero.
  for (uint32_t p = pos_ + 1; p < end; ++p) {
    const Token& x = toks_[p];
    if (x.kind == TokenKind::Open) {
      if (depth < kShallow) {
        shallow[depth] = top;
      } else {
        deep.push_back(top);
      }
      ++depth;
      // The saved parent pointers stay valid although growing a list relocates its nodes: only
      // `top`'s list grows, and the nodes still being filled are `top` itself and its ancestors,
      // none of which lies in that list.
      Node& g = top->kids.emplace_back(NodeKind::Group);
      g.tok = Token::open(x.delim, x.span, x.span_open, x.span_close);
      top = &g;
    } else if (x.kind == TokenKind::Close) {
      --depth;
      // Tested after the decrement, so a parent is fetched from where it was stored: one saved at
      // depth 32 went to `deep` and comes back from there.
      if (depth < kShallow) {
        top = shallow[depth];
      } else {
        top = deep.back();
        deep.pop_back();
      }
    } else {
      top->kids.emplace_back(NodeKind::Leaf).tok = x;
    }
  }
  pos_ = end + 1;
  return root;
}

void ParseStream::rest_into(Node& out) {
  while (!is_empty()) out.kids.push_back(next_tree());
}

// The whole operator is checked before anything is consumed, so a failure leaves both the stream
// and `out` unchanged.
Result<Unit> ParseStream::expect_op(std::string_view op, Node& out) {
  if (!peek_op(op)) return error_expected_token(op);
  for (size_t i = 0; i < op.size(); ++i) out.push(next());
  return Unit{};
}

Result<Unit> ParseStream::expect_keyword(std::string_view word, Node& out) {
  if (!peek_ident(word)) return error_expected_token(word);
  out.push(next());
  return Unit{};
}

Result<Token> ParseStream::parse_ident() {
  const Token* t = peek();
  if (!t || t->kind != TokenKind::Ident) return error("expected identifier");
  if (t->text.is_keyword()) {
    std::string msg = "expected identifier, found keyword `";
    msg += t->text;
    msg += "`";
    return error(msg);
  }
  return next();
}

Result<Token> ParseStream::parse_any_ident() {
  const Token* t = peek();
  if (!t || t->kind != TokenKind::Ident) return error("expected identifier");
  return next();
}

// On failure neither the position nor the depth has changed, so `leave` must follow only a
// success.
Result<ParseStream> ParseStream::enter(Delimiter d, Token* open) {
  if (!peek_group(d)) return error(expected_group_message(d));
  if (depth_->depth >= depth_->max) {
    if (depth_->max < kMaxDepth) note_stack_short();
    return error("nesting too deep");
  }
  ++depth_->depth;
  const Token& t = toks_[pos_];
  if (open) *open = t;
  // The content ends at the index of the Close token, and its scope is the closing delimiter's
  // span, where errors at the end of the content are placed. This stream moves past the group at
  // once, whatever the reader then does with the content.
  ParseStream content(toks_, pos_ + 1, t.match, t.span_close, false, slot_, depth_);
  pos_ = t.match + 1;
  return content;
}

void ParseStream::leave(const ParseStream& content) {
  --depth_->depth;
  if (!content.is_empty() && slot_ && !slot_->filled) {
    slot_->filled = true;
    slot_->span = content.span();
    // For a stream made by `enter`, `end_` is the index of the group's Close token.
    slot_->delim = toks_[content.end_].delim;
  }
}

Result<Unit> ParseStream::nest() {
  if (depth_->depth >= depth_->max) {
    if (depth_->max < kMaxDepth) note_stack_short();
    return error("nesting too deep");
  }
  ++depth_->depth;
  return Unit{};
}

namespace {

// The bounds of this thread's stack, [low, high), or nulls when unknown.
thread_local const char* t_stack_low = nullptr;
thread_local const char* t_stack_high = nullptr;
thread_local bool t_stack_asked = false;
thread_local bool t_stack_short = false;

void ask_stack() {
  if (t_stack_asked) return;
  // Set before asking, so a failed query is not repeated and the bounds stay null.
  t_stack_asked = true;
#if defined(__linux__)
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr != nullptr) {
      t_stack_low = static_cast<const char*>(addr);
      t_stack_high = t_stack_low + size;
    }
    pthread_attr_destroy(&attr);
  }
#elif defined(__APPLE__)
  // This call returns the high end of the stack, unlike `pthread_attr_getstack`, which gives the
  // lowest address.
  t_stack_high = static_cast<const char*>(pthread_get_stackaddr_np(pthread_self()));
  t_stack_low = t_stack_high - pthread_get_stacksize_np(pthread_self());
#endif
}

}  // namespace

bool stack_was_short() { return t_stack_short; }
void clear_stack_short() { t_stack_short = false; }
void note_stack_short() { t_stack_short = true; }

void set_thread_stack(const char* low, const char* high) {
  t_stack_low = low;
  t_stack_high = high;
  // Keeps a later `ask_stack` from replacing these bounds with the platform's.
  t_stack_asked = true;
}

StackPlace stack_place() {
  ask_stack();
  if (t_stack_low == nullptr) return StackPlace::Unknown;
  const char here = 0;
  // Compared as integers: the pointer may lie in another mapping.
  const auto at = reinterpret_cast<uintptr_t>(&here);
  return at > reinterpret_cast<uintptr_t>(t_stack_low) && at < reinterpret_cast<uintptr_t>(t_stack_high)
             ? StackPlace::ThreadStack
             : StackPlace::Elsewhere;
}

size_t thread_stack_size() {
  ask_stack();
  return t_stack_low == nullptr ? 0 : static_cast<size_t>(t_stack_high - t_stack_low);
}

size_t stack_left() {
  switch (stack_place()) {
    case StackPlace::Unknown:
      return size_t(1) << 20;
    case StackPlace::Elsewhere:
      return 0;
    case StackPlace::ThreadStack:
      break;
  }
  // The address of a local stands in for the stack pointer; the stack grows down, so what is left
  // lies between it and the low bound.
  const char here = 0;
  return static_cast<size_t>(reinterpret_cast<uintptr_t>(&here) - reinterpret_cast<uintptr_t>(t_stack_low));
}

int depth_limit() {
  // What is left below a reserve for the frames of the code around.
  const size_t reserve = 128 * 1024;
  const size_t left = stack_left();
  // With 8 MiB left and 4 KiB per level this gives (8192 - 128) / 4 = 2016 levels. Without the
  // comparison, less than the reserve would wrap around to a huge count.
  const size_t levels = left > reserve ? (left - reserve) / kStackPerLevel : 0;
  return levels < size_t(kMaxDepth) ? static_cast<int>(levels) : kMaxDepth;
}

// Unread group content is reported ahead of tokens left at the top level.
Result<Unit> all_read(const ParseStream& s, const UnexpectedSlot& slot) {
  if (slot.filled) {
    std::string msg = "unexpected token";
    if (char c = close_char(slot.delim)) {
      msg += ", expected `";
      msg += c;
      msg += "`";
    }
    return ParseError(slot.span, std::move(msg));
  }
  if (!s.is_empty()) return ParseError(s.span(), "unexpected token");
  return Unit{};
}

std::string_view expected_group_message(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return "expected parentheses";
    case Delimiter::Brace:
      return "expected curly braces";
    case Delimiter::Bracket:
      return "expected square brackets";
    case Delimiter::None:
      return "expected invisible group";
  }
  return "expected group";
}

}  // namespace gulm::syntax
