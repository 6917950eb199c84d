// What the generated views (views_generated.h) are made of.
//
// A role accessor finds its children in one of two ways. Where the layout
// shows that a cheap test picks exactly the role's children (the first
// child of a kind, of a family or a delimiter, the last one, the child
// after a given leaf, every child of a kind), it runs that test; elsewhere
// it runs the layout's program over the children with the roles captured
// (`role_children`, in verify.cpp). The generator (tools/gulm_gen_views.cpp)
// decides which, from the layout: it takes a cheap test only where no other
// child of the layout can pass it first (or, searching up to a child that
// only comes after the role's, before it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "../../base/check.h"
#include "node.h"

namespace gulm::syntax {

namespace view_detail {

// A test of one child, after an atom of the layouts.
struct Pick {
  enum Type : uint8_t { Kind, Kinds, Family, Group, AnyGroup, Punct, Word, Ident, Lit, AnyLeaf } type = Kind;
  NodeKind kind = NodeKind::Leaf;
  uint8_t count = 0;  // Kinds: how many of `kinds`
  NodeKind kinds[4] = {};
  NodeFamily family = NodeFamily::None;
  Delimiter delim = Delimiter::Parenthesis;
  char ch = 0;
  std::string_view word;

  constexpr bool operator()(const Node& n) const {
    switch (type) {
      case Kind:
        return n.kind == kind;
      case Kinds:
        for (uint8_t i = 0; i < count; ++i) {
          if (n.kind == kinds[i]) return true;
        }
        return false;
      case Family:
        return family_of(n.kind) == family;
      case Group:
        return n.is_group(delim);
      case AnyGroup:
        return n.is_group();
      case Punct:
        return n.is_punct(ch);
      case Word:
        return n.is_leaf() && n.tok.kind == TokenKind::Ident && n.tok.text == word;
      case Ident:
        return n.is_leaf() && n.tok.kind == TokenKind::Ident;
      case Lit:
        return n.is_leaf() && n.tok.kind == TokenKind::Literal;
      case AnyLeaf:
        return n.is_leaf();
    }
    return false;
  }
};

constexpr Pick kind(NodeKind k) {
  Pick p;
  p.type = Pick::Kind;
  p.kind = k;
  return p;
}
template <class... K>
constexpr Pick kinds(K... k) {
  static_assert(sizeof...(k) <= 4, "four kinds at most");
  Pick p;
  p.type = Pick::Kinds;
  const NodeKind all[] = {k...};
  for (const NodeKind x : all) p.kinds[p.count++] = x;
  return p;
}
constexpr Pick family(NodeFamily f) {
  Pick p;
  p.type = Pick::Family;
  p.family = f;
  return p;
}
constexpr Pick group(Delimiter d) {
  Pick p;
  p.type = Pick::Group;
  p.delim = d;
  return p;
}
constexpr Pick any_group() {
  Pick p;
  p.type = Pick::AnyGroup;
  return p;
}
constexpr Pick punct(char c) {
  Pick p;
  p.type = Pick::Punct;
  p.ch = c;
  return p;
}
constexpr Pick word(std::string_view w) {
  Pick p;
  p.type = Pick::Word;
  p.word = w;
  return p;
}
constexpr Pick leaf_of(Pick::Type t) {
  Pick p;
  p.type = t;
  return p;
}

// The first child of `n` that `pick` takes, or null.
template <class N>
N* first(N* n, Pick pick) {
  if (n == nullptr) return nullptr;
  for (N& c : n->kids) {
    if (pick(c)) return &c;
  }
  return nullptr;
}

// The last child of `n` that `pick` takes, or null.
template <class N>
N* last(N* n, Pick pick) {
  if (n == nullptr) return nullptr;
  for (N* c = n->kids.end(); c != n->kids.begin();) {
    if (pick(*--c)) return c;
  }
  return nullptr;
}

// The first child of `n` that `pick` takes before the first one that
// `stop` takes, or null.
template <class N>
N* first_before(N* n, Pick pick, Pick stop) {
  if (n == nullptr) return nullptr;
  for (N& c : n->kids) {
    if (stop(c)) return nullptr;
    if (pick(c)) return &c;
  }
  return nullptr;
}

// The child right after the first child that `before` takes, when `pick`
// takes it; null otherwise.
template <class N>
N* after(N* n, Pick before, Pick pick) {
  N* b = first(n, before);
  if (b == nullptr || b + 1 == n->kids.end()) return nullptr;
  return pick(b[1]) ? b + 1 : nullptr;
}

template <class N>
N& required(N* c, const char* role) {
  GULM_CHECK(c != nullptr, role);
  return *c;
}

template <class N>
const Token& token(N* c, const char* role) {
  return required(c, role).tok;
}

template <class N>
const Token* token_or_null(N* c) {
  return c == nullptr ? nullptr : &c->tok;
}

// The children of `n` (of the node itself, or of a group among them) that
// the layout of `n`'s kind gives the role `role` (numbered from 1 in the
// order the layout names them), in order. Empty when the children do not
// match the layout.
void role_children(const Node& n, int role, std::vector<const Node*>& out);

}  // namespace view_detail

// The children of a node that one test takes, in order.
template <class N>
class Picked {
 public:
  class iterator {
   public:
    iterator(N* at, N* end, view_detail::Pick pick) : at_(at), end_(end), pick_(pick) { skip(); }
    N& operator*() const { return *at_; }
    N* operator->() const { return at_; }
    iterator& operator++() {
      ++at_;
      skip();
      return *this;
    }
    bool operator==(const iterator& o) const { return at_ == o.at_; }
    bool operator!=(const iterator& o) const { return at_ != o.at_; }

   private:
    void skip() {
      while (at_ != end_ && !pick_(*at_)) ++at_;
    }
    N* at_;
    N* end_;
    view_detail::Pick pick_;
  };

  // The children of `n` that `pick` takes; none when `n` is null.
  Picked(N* n, view_detail::Pick pick)
      : b_(n == nullptr ? nullptr : n->kids.begin()), e_(n == nullptr ? nullptr : n->kids.end()), pick_(pick) {}
  // Those before the first child that `stop` takes.
  Picked(N* n, view_detail::Pick pick, view_detail::Pick stop) : Picked(n, pick) {
    for (N* c = b_; c != e_; ++c) {
      if (stop(*c)) {
        e_ = c;
        break;
      }
    }
  }
  iterator begin() const { return iterator(b_, e_, pick_); }
  iterator end() const { return iterator(e_, e_, pick_); }
  bool empty() const { return begin() == end(); }
  size_t size() const {
    size_t n = 0;
    for (auto it = begin(); it != end(); ++it) ++n;
    return n;
  }
  N* front() const { return empty() ? nullptr : &*begin(); }
  N* back() const {
    for (N* c = e_; c != b_;) {
      if (pick_(*--c)) return c;
    }
    return nullptr;
  }

 private:
  N* b_;
  N* e_;
  view_detail::Pick pick_;
};

// The children of a node that the layout's program gave a role.
template <class N>
class Matched {
 public:
  class iterator {
   public:
    explicit iterator(const Node* const* at) : at_(at) {}
    // The nodes are the view's own (a view of a mutable node found them).
    N& operator*() const { return *const_cast<N*>(*at_); }
    N* operator->() const { return const_cast<N*>(*at_); }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const iterator& o) const { return at_ == o.at_; }
    bool operator!=(const iterator& o) const { return at_ != o.at_; }

   private:
    const Node* const* at_;
  };

  Matched(N& n, int role) { view_detail::role_children(n, role, nodes_); }
  iterator begin() const { return iterator(nodes_.data()); }
  iterator end() const { return iterator(nodes_.data() + nodes_.size()); }
  bool empty() const { return nodes_.empty(); }
  size_t size() const { return nodes_.size(); }
  N* front() const { return empty() ? nullptr : const_cast<N*>(nodes_.front()); }
  N* back() const { return empty() ? nullptr : const_cast<N*>(nodes_.back()); }

 private:
  std::vector<const Node*> nodes_;
};

namespace view_detail {

// The one child of `n` with the role, or null.
template <class N>
N* matched(N& n, int role) {
  const Matched<N> m(n, role);
  return m.front();
}

}  // namespace view_detail

template <class N, NodeKind K>
class ViewOf {
 public:
  static constexpr NodeKind kKind = K;
  explicit ViewOf(N& n) : n_(&n) { GULM_CHECK(n.kind == K, "a view of a node of another kind"); }
  N& node() const { return *n_; }

 protected:
  N* n_;
};

}  // namespace gulm::syntax
