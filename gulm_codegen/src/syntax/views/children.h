// The children of a node, for code that walks, prints or edits them
// whatever the node's kind: the typed views (views.h) find children by role,
// these helpers take them all, in source order.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "../tree/node.h"
#include "../tree/token.h"
#include "views.h"

namespace gulm::syntax {

// A run of children of one node.
template <class N>
class Children {
 public:
  Children(N* b, N* e) : b_(b), e_(e) {}
  N* begin() const { return b_; }
  N* end() const { return e_; }
  size_t size() const { return static_cast<size_t>(e_ - b_); }
  bool empty() const { return b_ == e_; }

 private:
  N* b_;
  N* e_;
};

// Every child of `n`, in source order.
template <class N>
Children<N> children(N& n) {
  return {n.kids.begin(), n.kids.end()};
}

// The child that prints first, or null for a node without children.
template <class N>
N* first_child(N& n) {
  return n.kids.empty() ? nullptr : n.kids.begin();
}

// The child that prints last, or null for a node without children.
template <class N>
N* last_child(N& n) {
  return n.kids.empty() ? nullptr : n.kids.end() - 1;
}

// Appends the tokens of the children of `n`: for a group, its content
// without the delimiters.
inline void print_children(const Node& n, TokenBuffer& out) {
  for (const Node& c : n.kids) print(c, out);
}

inline TokenBuffer print_children(const Node& n) {
  TokenBuffer out;
  print_children(n, out);
  return out;
}

// Removes the child at `index`.
inline void erase_child(Node& n, size_t index) {
  GULM_CHECK(index < n.kids.size(), "the child to erase is there");
  n.kids.erase(n.kids.begin() + index);
}

// A copy of `n` without `child`, one of its children.
inline Node without_child(const Node& n, const Node& child) {
  Node copy = n;
  erase_child(copy, static_cast<size_t>(&child - n.kids.begin()));
  return copy;
}

inline void clear_children(Node& n) { n.kids.clear(); }

// Removes the inner attributes from the top of a block and returns them;
// nothing for a block that came as a fragment, which has no braces.
inline NodeList take_inner_attrs(Node& block) {
  NodeList attrs;
  const Block b(block);
  Node* group = b.braces();
  if (group == nullptr) return attrs;
  // (The layout puts them before the statements.)
  const size_t n = b.inner_attrs().size();
  attrs.reserve(n);
  for (Node& attr : b.inner_attrs()) attrs.push_back(std::move(attr));
  group->kids.erase(group->kids.begin(), group->kids.begin() + n);
  return attrs;
}

// The token trees of `buf`, unparsed, as the children of a node of `kind`:
// a group is a Group node of its content, any other token a leaf.
inline Node token_trees(const TokenBuffer& buf, NodeKind kind) {
  Node root(kind);
  std::vector<Node*> stack{&root};
  for (const Token& t : buf.tokens()) {
    if (t.is_open()) {
      Node g(NodeKind::Group);
      g.tok = t;
      stack.push_back(&stack.back()->kids.emplace_back(std::move(g)));
    } else if (t.is_close()) {
      if (stack.size() > 1) stack.pop_back();
    } else {
      stack.back()->push(t);
    }
  }
  return root;
}

}  // namespace gulm::syntax
