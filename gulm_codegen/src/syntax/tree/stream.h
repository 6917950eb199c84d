// Parse streams: a cursor over a flat token buffer.
//
// A stream is a small value: copying it is a fork, an independent cursor at
// the same position. A group's content is read through a stream of its own
// (`enter`), which shares the parent's "unexpected token" slot: content left
// unread when the reader gives the content stream back (`leave`) is recorded
// there, and the whole-input parse reports it once the reader has succeeded.
//
// Invisible (None-delimited) groups are ordinary groups to the cursor; the
// grammar readers look into them where a whole fragment can stand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "error.h"
#include "node.h"
#include "token.h"
#include "verify.h"

namespace gulm::syntax {

// Where unread group content is recorded (first one wins).
struct UnexpectedSlot {
  bool filled = false;
  Span span;
  Delimiter delim = Delimiter::Parenthesis;
};

// Stack that the readers and the walks over their trees take at most per
// level of nesting (measured: about 1.6 KiB at -Og for parentheses, the
// costliest; sanitizers make frames several times larger).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr size_t kStackPerLevel = 16 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr size_t kStackPerLevel = 16 * 1024;
#else
inline constexpr size_t kStackPerLevel = 4 * 1024;
#endif
#else
inline constexpr size_t kStackPerLevel = 4 * 1024;
#endif

// Where the calling code runs: on the thread's own stack as the platform
// describes it, elsewhere (a stack segment that a host placed in memory of
// its own, whose size nothing tells), or on a platform that does not say.
enum class StackPlace { ThreadStack, Elsewhere, Unknown };
StackPlace stack_place();
// The size of the calling thread's stack, 0 when unknown.
size_t thread_stack_size();
// Bytes of stack left to the calling thread below this call, as far as the
// platform tells (a generous guess of 1 MiB when it does not, and none on a
// stack that is not the thread's own: the callers run the work on a thread
// of their own then).
size_t stack_left();
// Declares [low, high) the calling thread's stack, for a thread made with a
// stack whose size its maker knows.
void set_thread_stack(const char* low, const char* high);

// How deep the readers may nest from here: kMaxDepth, or less when the
// thread's stack would not hold that many levels.
int depth_limit();

// Whether a reader or a walk of this thread stopped at a bound that the
// stack made lower than the full one, since the last `clear_stack_short`:
// the same input would go further on a larger stack.
bool stack_was_short();
void clear_stack_short();
void note_stack_short();

// Counts nesting across every stream of one parse.
struct DepthCounter {
  int depth = 0;
  int max = depth_limit();
};

class ParseStream {
 public:
  // A stream over tokens [begin, end) of `buf`. `scope` is where errors at
  // the end of the input are placed: the call site at the top level.
  ParseStream(const TokenBuffer& buf, UnexpectedSlot* slot, DepthCounter* depth, Span scope = Span::call_site());
  ParseStream(const Token* toks, uint32_t begin, uint32_t end, Span scope, bool top, UnexpectedSlot* slot,
              DepthCounter* depth)
      : toks_(toks), pos_(begin), end_(end), scope_(scope), top_(top), slot_(slot), depth_(depth) {}

  // --- position -----------------------------------------------------------
  bool is_empty() const { return pos_ >= end_; }
  // The token at the current position, and the one `n` token trees ahead
  // (a group counts as one tree; its Open token stands for it). nullptr past
  // the end.
  const Token* peek(size_t n = 0) const {
    if (n == 0) return pos_ < end_ ? &toks_[pos_] : nullptr;
    return peek_ahead(n);
  }
  // The span of the current token (the opening delimiter for a group), or
  // the scope span at the end.
  Span span() const;
  // True at the top level, false inside a group's content.
  bool top_level() const { return top_; }
  uint32_t position() const { return pos_; }
  uint32_t end_position() const { return end_; }
  const Token* tokens() const { return toks_; }
  Span scope() const { return scope_; }

  // --- forks --------------------------------------------------------------
  // A fork with an unexpected-token slot of its own.
  ParseStream fork(UnexpectedSlot* own_slot) const {
    ParseStream f = *this;
    f.slot_ = own_slot;
    return f;
  }
  // Moves this stream to where `fork` stands (a fork of this stream).
  void advance_to(const ParseStream& fork) { pos_ = fork.pos_; }

  // --- errors -------------------------------------------------------------
  // Position kind: at the current token; at the end, with the prefix
  // "unexpected end of input, " at the scope span.
  ParseError error(std::string_view message) const;
  // Token kind, for a missing punctuation or keyword `what`:
  // "expected `what`" at the current token when it is punctuation, else
  // placed as a position error but without the prefix.
  ParseError error_expected_token(std::string_view what) const;

  // --- tokens -------------------------------------------------------------
  bool peek_ident() const {
    const Token* t = peek();
    return t && t->kind == TokenKind::Ident;
  }
  bool peek_ident(std::string_view word, size_t n = 0) const {  // exact text, keywords too
    const Token* t = peek(n);
    return t && t->kind == TokenKind::Ident && t->text == word;
  }
  bool peek_punct(char c, size_t n = 0) const {
    const Token* t = peek(n);
    return t && t->kind == TokenKind::Punct && t->ch == c;
  }
  // A multi-character operator: the characters as consecutive punctuation,
  // each but the last joint to the next (`::`, `=>`, `..=`, `<<=` …).
  bool peek_op(std::string_view op) const {
    // Most calls fail on the first character.
    if (op.empty() || pos_ >= end_) return false;
    const Token& t = toks_[pos_];
    if (t.kind != TokenKind::Punct || t.ch != op[0]) return false;
    return op.size() == 1 || peek_op_rest(op);
  }
  bool peek_literal() const {
    const Token* t = peek();
    return t && t->kind == TokenKind::Literal;
  }
  bool peek_group(Delimiter d, size_t n = 0) const {  // `n` trees ahead
    const Token* t = peek(n);
    return t && t->kind == TokenKind::Open && t->delim == d;
  }
  // A lifetime: `'` joint with an identifier, or a `$l:lifetime` fragment,
  // an invisible group holding just that.
  bool peek_lifetime() const { return lifetime_trees(0) != 0; }
  // How many token trees the lifetime at tree `n` ahead takes: 2 for `'a`,
  // 1 for a fragment, 0 when no lifetime stands there.
  size_t lifetime_trees(size_t n) const {
    const Token* t = peek(n);
    if (!t) return 0;
    const uint32_t i = static_cast<uint32_t>(t - toks_);
    if (t->kind == TokenKind::Open) {
      return t->delim == Delimiter::None && t->match == i + 3 && is_lifetime_at(i + 1, t->match) ? 1 : 0;
    }
    return is_lifetime_at(i, end_) ? 2 : 0;
  }

  // Consumes the current non-group token. Precondition: not at the end and
  // not at a group.
  Token next() { return toks_[pos_++]; }
  // The same without a copy: the consumed token, which lives as long as the
  // buffer.
  const Token& advance() { return toks_[pos_++]; }
  // Consumes one token tree and returns it as a node (a Leaf, or a Group
  // whose children are the content's token trees).
  Node next_tree();
  // Consumes every remaining token tree into `out`'s children.
  void rest_into(Node& out);

  // Reads the operator `op` (see peek_op) and appends its leaves to `out`.
  // Fails with the token-kind error "expected `op`".
  Result<Unit> expect_op(std::string_view op, Node& out);
  // Reads the keyword `word` (an identifier with that text) into `out`.
  Result<Unit> expect_keyword(std::string_view word, Node& out);
  // Reads an identifier that is not a keyword and not `_`:
  // "expected identifier" or "expected identifier, found keyword `w`".
  Result<Token> parse_ident();
  // Any identifier, keywords included ("expected identifier").
  Result<Token> parse_any_ident();

  // --- groups -------------------------------------------------------------
  // Consumes the group at the current position and returns a stream over its
  // content; `open` receives the group's Open token. Fails with "expected
  // parentheses" / "expected curly braces" / "expected square brackets" /
  // "expected invisible group" (position kind), or when nesting gets deeper
  // than the counter's bound. Every successful `enter` must be paired with
  // `leave`.
  Result<ParseStream> enter(Delimiter d, Token* open = nullptr);
  // Gives the content stream back: records its first unread token, if any,
  // in the shared slot, and ends the nesting level that `enter` began.
  void leave(const ParseStream& content);

  // --- nesting of recursive rules ----------------------------------------
  // Begins one level of recursion; fails at the current token past the
  // counter's bound. Pair each success with `unnest`.
  Result<Unit> nest();
  void unnest() { --depth_->depth; }
  DepthCounter* depth_counter() const { return depth_; }
  UnexpectedSlot* slot() const { return slot_; }

 private:
  const Token* peek_ahead(size_t n) const;
  // `'` joint with an identifier at token `i`, both before token `end`.
  bool is_lifetime_at(uint32_t i, uint32_t end) const {
    if (i + 1 >= end) return false;
    const Token& q = toks_[i];
    return q.kind == TokenKind::Punct && q.ch == '\'' && q.spacing == Spacing::Joint &&
           toks_[i + 1].kind == TokenKind::Ident;
  }
  bool peek_op_rest(std::string_view op) const;

  const Token* toks_;
  uint32_t pos_;
  uint32_t end_;
  Span scope_;
  bool top_;
  UnexpectedSlot* slot_;
  DepthCounter* depth_;
};

// RAII form of nest/unnest for recursive readers:
//   NestGuard g(s); if (!g.ok()) return g.error();
class NestGuard {
 public:
  explicit NestGuard(ParseStream& s) : s_(s), r_(s.nest()) {}
  ~NestGuard() {
    if (r_.ok()) s_.unnest();
  }
  bool ok() const { return r_.ok(); }
  ParseError error() const { return r_.error(); }
  NestGuard(const NestGuard&) = delete;
  NestGuard& operator=(const NestGuard&) = delete;

 private:
  ParseStream& s_;
  Result<Unit> r_;
};

// The message for a missing group of delimiter `d`.
std::string_view expected_group_message(Delimiter d);

// What the whole-input parse checks once its reader has read `s`, the same
// for every reader: the errors for group content left unread (recorded in
// `slot`) and for tokens left at the top level.
Result<Unit> all_read(const ParseStream& s, const UnexpectedSlot& slot);

// The whole-input parse: runs `reader` over all of `buf`; fails with the
// reader's error, then with "unexpected token, expected `)`" (`]`, `}`) when
// a group's content was left unread, then with "unexpected token" at the
// first token left at the top level.
template <class F>
auto parse_all(const TokenBuffer& buf, F&& reader) -> decltype(reader(std::declval<ParseStream&>())) {
  UnexpectedSlot slot;
  DepthCounter depth;
  ParseStream s(buf, &slot, &depth);
  auto r = reader(s);
  if (!r.ok()) return r;
  Result<Unit> rest = all_read(s, slot);
  if (!rest.ok()) return std::move(rest).error();
  using Value = std::decay_t<decltype(r.value())>;
  if constexpr (std::is_same_v<Value, Node> || std::is_same_v<Value, NodeList>) check_tree(r.value());
  return r;
}

// Reads `item (separator item)* [separator]` up to the end of `s`: runs
// `item()` and `separator()` in turn, each returning a Result of Unit, and
// gives the first error on. Every separated list of the readers and of the
// macros' grammars goes through here, so that all of them take a trailing
// separator and stop at the end alike.
template <class Item, class Separator>
auto read_separated(const ParseStream& s, Item&& item, Separator&& separator) -> decltype(item()) {
  while (!s.is_empty()) {
    GULM_TRY(item());
    if (s.is_empty()) break;
    GULM_TRY(separator());
  }
  return Unit{};
}

}  // namespace gulm::syntax
