// Syntax nodes.
//
// A node is a value: a kind, and its children in source order. A child is
// either another node or a leaf holding one token; a delimited group is a
// `Group` node whose `tok` is the group's Open token (its spans and
// delimiter) and whose children are the group's content. Every token that a
// node was read from is kept in it, in order, so printing a node gives back
// exactly those tokens with their spans and spacing. Copying a node copies
// the whole subtree; nothing is shared.
//
// The children of each kind follow the grammar; the layout of each kind is
// given beside it in nodes.def, and `verify` (verify.h) checks a tree
// against the layouts. The views of views.h find children by the roles that
// nodes.def names.
#pragma once

#include <cstdint>
#include <new>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "token.h"

namespace gulm::syntax {

// The kinds, their families and the layouts of their children are listed
// in nodes.def.
enum class NodeKind : uint8_t {
#define GULM_NODE(name, family, layout) name,
#include "nodes.def"
#undef GULM_NODE
};

inline constexpr size_t kNodeKindCount = 0
#define GULM_NODE(name, family, layout) +1
#include "nodes.def"
#undef GULM_NODE
    ;

// The kind's name, for tests and tools (inspect.cpp, which the plug-in
// leaves out).
std::string_view kind_name(NodeKind k);

struct Node;

// The children of a node: a vector of nodes that allocates from per-thread
// pools of blocks of 2, 4, 8 … nodes. Nodes are relocated with a plain
// memory copy (a node holds nothing that points into itself), so growing a
// list never runs a move constructor. Copying a list copies every subtree.
class NodeList {
 public:
  using value_type = Node;
  using iterator = Node*;
  using const_iterator = const Node*;

  NodeList() = default;
  NodeList(const NodeList& other);
  NodeList(NodeList&& other) noexcept : data_(other.data_), size_(other.size_), log_cap_(other.log_cap_) {
    other.data_ = nullptr;
    other.size_ = 0;
    other.log_cap_ = 0;
  }
  NodeList& operator=(const NodeList& other);
  NodeList& operator=(NodeList&& other) noexcept {
    if (this != &other) {
      destroy();
      data_ = other.data_;
      size_ = other.size_;
      log_cap_ = other.log_cap_;
      other.data_ = nullptr;
      other.size_ = 0;
      other.log_cap_ = 0;
    }
    return *this;
  }
  ~NodeList() {
    if (data_ != nullptr) destroy();
  }

  size_t size() const { return size_; }
  size_t capacity() const { return data_ == nullptr ? 0 : size_t{1} << log_cap_; }
  bool empty() const { return size_ == 0; }
  Node* data() { return data_; }
  const Node* data() const { return data_; }
  Node* begin() { return data_; }
  inline Node* end();
  const Node* begin() const { return data_; }
  inline const Node* end() const;
  inline Node& operator[](size_t i);
  inline const Node& operator[](size_t i) const;
  Node& at(size_t i);
  const Node& at(size_t i) const;
  inline Node& front();
  inline const Node& front() const;
  inline Node& back();
  inline const Node& back() const;

  void reserve(size_t n) {
    if (n > capacity()) grow(n);
  }
  inline void push_back(Node&& n);
  inline void push_back(const Node& n);
  template <typename... Args>
  Node& emplace_back(Args&&... args);
  void pop_back();
  void clear();
  // Inserts before `pos`; returns the first inserted node.
  Node* insert(const Node* pos, Node&& n);
  // Moves the nodes of `other` in before `pos`, leaving `other` empty.
  Node* insert(const Node* pos, NodeList&& other);
  // Inserts copies of [first, last) before `pos`.
  Node* insert(const Node* pos, const Node* first, const Node* last);
  // Removes [first, last); returns the node after the removed ones.
  Node* erase(const Node* first, const Node* last);
  inline Node* erase(const Node* pos);

 private:
  // emplace_back when the block is full (kept out of the callers' code).
  template <typename... Args>
  Node& emplace_back_growing(Args&&... args);
  // Makes room for at least `n` nodes (a power of two, for the pools).
  void grow(size_t n);
  void destroy() noexcept;

  Node* data_ = nullptr;
  uint32_t size_ = 0;
  // The block holds 2^log_cap_ nodes (when there is one). A node keeps its
  // kind in the bytes after this (see Node).
  uint8_t log_cap_ = 0;
};

struct Node {
  Token tok;  // Leaf: the token; Group: the Open token
  // `kind` goes into the padding at the end of the list: a node is then
  // 48 bytes instead of 56.
  [[no_unique_address]] NodeList kids;
  NodeKind kind = NodeKind::Leaf;

  Node() = default;
  explicit Node(NodeKind k) : kind(k) {}
  static Node leaf(Token t) {
    Node n(NodeKind::Leaf);
    n.tok = t;
    return n;
  }
  static Node group(Delimiter d, Span whole = {}, Span open = {}, Span close = {}) {
    Node n(NodeKind::Group);
    n.tok = Token::open(d, whole, open, close);
    return n;
  }

  // Deep copies and destruction go down by recursion for the first levels
  // and with explicit stacks below them, so any depth is safe: a postfix
  // chain (`x?.f()?…`) or a token tree in a macro body is as deep as it is
  // long.
  Node(const Node& other);
  Node(Node&&) noexcept = default;
  Node& operator=(const Node& other);
  Node& operator=(Node&&) noexcept = default;
  ~Node() = default;

  bool is_leaf() const { return kind == NodeKind::Leaf; }
  bool is_group() const { return kind == NodeKind::Group; }
  bool is_group(Delimiter d) const { return kind == NodeKind::Group && tok.delim == d; }
  bool is_punct(char c) const { return kind == NodeKind::Leaf && tok.is_punct(c); }
  bool is_ident(std::string_view s) const { return kind == NodeKind::Leaf && tok.is_ident(s); }

  void push(Node&& n) { kids.push_back(std::move(n)); }
  void push(const Node& n) { kids.push_back(n); }
  void push(const Token& t) { kids.emplace_back(NodeKind::Leaf).tok = t; }
};

inline Node* NodeList::end() { return data_ + size_; }
inline const Node* NodeList::end() const { return data_ + size_; }
inline Node* NodeList::erase(const Node* pos) { return erase(pos, pos + 1); }
inline Node& NodeList::operator[](size_t i) { return data_[i]; }
inline const Node& NodeList::operator[](size_t i) const { return data_[i]; }
inline Node& NodeList::front() { return data_[0]; }
inline const Node& NodeList::front() const { return data_[0]; }
inline Node& NodeList::back() { return data_[size_ - 1]; }
inline const Node& NodeList::back() const { return data_[size_ - 1]; }
inline void NodeList::push_back(Node&& n) { emplace_back(std::move(n)); }
inline void NodeList::push_back(const Node& n) { emplace_back(n); }
template <typename... Args>
Node& NodeList::emplace_back(Args&&... args) {
  if (size_ == capacity()) return emplace_back_growing(std::forward<Args>(args)...);
  Node* at = new (data_ + size_) Node(std::forward<Args>(args)...);
  ++size_;
  return *at;
}
template <typename... Args>
__attribute__((noinline)) Node& NodeList::emplace_back_growing(Args&&... args) {
  // `args` may live in this list: build the node before growing.
  Node n(std::forward<Args>(args)...);
  grow(size_ + 1);
  Node* at = data_ + size_;
  new (at) Node(std::move(n));
  ++size_;
  return *at;
}

// Nesting bound of the readers (groups and recursive grammar rules), above
// the deepest input that the compiler's own parser takes on its default
// stack (about 5,500 levels of `!`, 2,900 of `&`, 1,200 of parentheses).
// The entry gives the readers a stack that holds this many levels.
inline constexpr int kMaxDepth = 8192;

// Kind families (the second column of nodes.def).
enum class NodeFamily : uint8_t { None, Expr, Type, Pat, Item, Stmt };
inline constexpr NodeFamily kNodeFamilies[] = {
#define GULM_NODE(name, family, layout) NodeFamily::family,
#include "nodes.def"
#undef GULM_NODE
};
inline constexpr NodeFamily family_of(NodeKind k) { return kNodeFamilies[static_cast<size_t>(k)]; }
inline constexpr bool is_expr(NodeKind k) { return family_of(k) == NodeFamily::Expr; }
inline constexpr bool is_type(NodeKind k) { return family_of(k) == NodeFamily::Type; }
inline constexpr bool is_pat(NodeKind k) { return family_of(k) == NodeFamily::Pat; }
inline constexpr bool is_item(NodeKind k) { return family_of(k) == NodeFamily::Item; }
inline constexpr bool is_stmt(NodeKind k) { return family_of(k) == NodeFamily::Stmt; }

// The span of a node: the span of the first token tree it prints (for a
// group, the whole group's span); the call site when it prints nothing.
Span node_span(const Node& n);

// Printing: appends exactly the tokens the node holds.
void print(const Node& n, TokenBuffer& out);
TokenBuffer print(const Node& n);
// Source-like text of a node (see `to_string(const TokenBuffer&)`), for
// tests and tools.
std::string node_text(const Node& n);

}  // namespace gulm::syntax
