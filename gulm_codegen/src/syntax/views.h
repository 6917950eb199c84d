// Typed views over nodes.
//
// A view is a pointer to a node of one kind with accessors by role, after
// the layouts of nodes.def. `View(n)` requires the kind (a failed check
// otherwise); `View<const Node>::cast(n)` gives nothing for another kind.
// A view of a `const Node` gives const children and one of a `Node`
// mutable ones: code that only looks keeps its nodes const. A child that
// the layout makes optional comes as a null pointer (or an empty optional)
// when it is missing; one that the layout requires is checked.
//
// Code outside this directory reads children through these views only.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "check.h"
#include "node.h"

namespace gulm::syntax {

namespace view_detail {

template <class N>
N* first_of(N& n, NodeKind k) {
  for (N& c : n.kids) {
    if (c.kind == k) return &c;
  }
  return nullptr;
}

// The first child of a family (`is_expr` …).
template <class N>
N* first_in(N& n, bool (*family)(NodeKind)) {
  for (N& c : n.kids) {
    if (family(c.kind)) return &c;
  }
  return nullptr;
}

template <class N>
N* first_group(N& n, Delimiter d) {
  for (N& c : n.kids) {
    if (c.is_group(d)) return &c;
  }
  return nullptr;
}

// The child after `c`, or null.
template <class N>
N* after(N& n, N* c) {
  return c != nullptr && c + 1 != n.kids.end() ? c + 1 : nullptr;
}

template <class N>
N& required(N* c, const char* role) {
  GULM_CHECK(c != nullptr, role);
  return *c;
}

}  // namespace view_detail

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

// The leading Attr children of `n` (outer attributes of an item or an
// expression, inner ones at the top of a block's group).
template <class N>
Children<N> attrs_of(N& n) {
  N* b = n.kids.begin();
  N* e = b;
  while (e != n.kids.end() && e->kind == NodeKind::Attr) ++e;
  return {b, e};
}

// The children of `n` after its leading attributes.
template <class N>
Children<N> after_attrs(N& n) {
  return {n.kids.begin() + attrs_of(n).size(), n.kids.end()};
}

// What an invisible group of a fragment (`$p:pat`, `$t:ty`, `$e:expr`:
// PatGroup, TypeGroup, ExprGroup) stands for: the node inside it, or null
// when it holds none.
template <class N>
N* fragment_content(N& fragment) {
  N* g = view_detail::first_group(fragment, Delimiter::None);
  if (g == nullptr) return nullptr;
  for (N& c : g->kids) {
    if (!c.is_leaf() && !c.is_group()) return &c;
  }
  return nullptr;
}

// Looks through fragments of `kind` (PatGroup, TypeGroup, ExprGroup): the
// node they stand for, or null.
template <class N>
N* strip_fragments(N* n, NodeKind kind) {
  while (n != nullptr && n->kind == kind) n = fragment_content(*n);
  return n;
}

// The leaf child of `n` that is the keyword `word`, or null: a qualifier of
// a signature or a closure (`const`, `async`), the `await` of `.await`.
template <class N>
N* keyword_of(N& n, std::string_view word) {
  for (N& c : n.kids) {
    if (c.is_leaf() && c.is_ident(word)) return &c;
  }
  return nullptr;
}

// The child that prints first, or null for a node without children.
template <class N>
N* first_child(N& n) {
  return n.kids.empty() ? nullptr : n.kids.begin();
}

template <class N, NodeKind K>
class ViewOf {
 public:
  static constexpr NodeKind kKind = K;
  explicit ViewOf(N& n) : n_(&n) { GULM_CHECK(n.kind == K, "a view of a node of another kind"); }
  N& node() const { return *n_; }
  Children<N> attrs() const { return attrs_of(*n_); }

 protected:
  N* n_;
};

// The `cast` of each view: the view when `n` is of its kind.
#define GULM_VIEW_CAST(View)                                                   \
  static std::optional<View> cast(N& n) {                                      \
    return n.kind == View::kKind ? std::optional<View>(View(n)) : std::nullopt; \
  }

template <class N>
class PathSegment : public ViewOf<N, NodeKind::PathSegment> {
 public:
  using ViewOf<N, NodeKind::PathSegment>::ViewOf;
  GULM_VIEW_CAST(PathSegment)
  const Token& name() const { return view_detail::required(leaf(), "a path segment has a name").tok; }
  // GenericArgs or ParenArgs, or null for a bare name.
  N* args() const {
    for (N& c : this->n_->kids) {
      if (c.kind == NodeKind::GenericArgs || c.kind == NodeKind::ParenArgs) return &c;
    }
    return nullptr;
  }

 private:
  N* leaf() const {
    N* first = first_child(*this->n_);
    return first != nullptr && first->is_leaf() ? first : nullptr;
  }
};

template <class N>
class Path : public ViewOf<N, NodeKind::Path> {
 public:
  using ViewOf<N, NodeKind::Path>::ViewOf;
  GULM_VIEW_CAST(Path)
  // Whether the path starts with `::`.
  bool global() const { return !this->n_->kids.empty() && this->n_->kids.begin()->is_leaf(); }
  std::vector<PathSegment<N>> segments() const {
    std::vector<PathSegment<N>> out;
    for (N& c : this->n_->kids) {
      if (c.kind == NodeKind::PathSegment) out.emplace_back(c);
    }
    return out;
  }
};

// MetaPath, MetaList and MetaNameValue: the path they start with.
template <class N>
N* meta_path(N& meta) {
  if (meta.kind != NodeKind::MetaPath && meta.kind != NodeKind::MetaList && meta.kind != NodeKind::MetaNameValue) {
    return nullptr;
  }
  return view_detail::first_of(meta, NodeKind::Path);
}

template <class N>
class MetaList : public ViewOf<N, NodeKind::MetaList> {
 public:
  using ViewOf<N, NodeKind::MetaList>::ViewOf;
  GULM_VIEW_CAST(MetaList)
  N& path() const {
    return view_detail::required(view_detail::first_of(*this->n_, NodeKind::Path), "a meta list has a path");
  }
  // The group of the arguments, whose children are their token trees.
  N& args() const {
    for (N& c : this->n_->kids) {
      if (c.is_group()) return c;
    }
    return view_detail::required<N>(nullptr, "a meta list has an argument group");
  }
};

template <class N>
class Attr : public ViewOf<N, NodeKind::Attr> {
 public:
  using ViewOf<N, NodeKind::Attr>::ViewOf;
  GULM_VIEW_CAST(Attr)
  bool inner() const {
    for (const Node& c : this->n_->kids) {
      if (c.is_punct('!')) return true;
    }
    return false;
  }
  // The MetaPath, MetaList or MetaNameValue in the brackets, looking
  // through the invisible group of a `$m:meta` fragment; null when the
  // fragment holds no meta.
  N* meta() const {
    N* at = view_detail::first_group(*this->n_, Delimiter::Bracket);
    while (at != nullptr && at->is_group() && at->kids.size() == 1) at = at->kids.begin();
    return at != nullptr && meta_path(*at) != nullptr ? at : nullptr;
  }
};

template <class N>
class Macro : public ViewOf<N, NodeKind::Macro> {
 public:
  using ViewOf<N, NodeKind::Macro>::ViewOf;
  GULM_VIEW_CAST(Macro)
  N& path() const {
    return view_detail::required(view_detail::first_of(*this->n_, NodeKind::Path), "a macro has a path");
  }
  // The body group: its children are the body's token trees.
  N& body() const {
    N* g = nullptr;
    for (N& c : this->n_->kids) {
      if (c.is_group()) g = &c;
    }
    return view_detail::required(g, "a macro has a body");
  }
  // The name of the path's last segment.
  std::string_view last_segment() const {
    const std::vector<PathSegment<N>> segs = Path<N>(path()).segments();
    return segs.empty() ? std::string_view() : segs.back().name().text.view();
  }
};

template <class N>
class PatType : public ViewOf<N, NodeKind::PatType> {
 public:
  using ViewOf<N, NodeKind::PatType>::ViewOf;
  GULM_VIEW_CAST(PatType)
  N& pat() const {
    return view_detail::required(view_detail::first_in(*this->n_, is_pat), "a typed pattern has a pattern");
  }
  // The type, or null for the `...` of a named C variadic.
  N* ty() const {
    N* t = view_detail::after(*this->n_, colon());
    return t != nullptr && is_type(t->kind) ? t : nullptr;
  }

 private:
  N* colon() const {
    for (N& c : this->n_->kids) {
      if (c.is_punct(':')) return &c;
    }
    return nullptr;
  }
};

template <class N>
class FnArg : public ViewOf<N, NodeKind::FnArg> {
 public:
  using ViewOf<N, NodeKind::FnArg>::ViewOf;
  GULM_VIEW_CAST(FnArg)
  N* receiver() const { return view_detail::first_of(*this->n_, NodeKind::Receiver); }
  // The pattern and type of a typed parameter; nothing for a receiver, a
  // bare type or `...`.
  std::optional<PatType<N>> typed() const {
    N* p = view_detail::first_of(*this->n_, NodeKind::PatType);
    return p == nullptr ? std::nullopt : std::optional<PatType<N>>(PatType<N>(*p));
  }
};

template <class N>
class Signature : public ViewOf<N, NodeKind::Signature> {
 public:
  using ViewOf<N, NodeKind::Signature>::ViewOf;
  GULM_VIEW_CAST(Signature)
  // The name: the identifier after `fn`.
  const Token& name() const {
    N* fn = nullptr;
    for (N& c : this->n_->kids) {
      if (c.is_ident("fn")) {
        fn = &c;
        break;
      }
    }
    return view_detail::required(view_detail::after(*this->n_, fn), "a signature has a name").tok;
  }
  // The parameter group.
  N& params() const {
    N* params = view_detail::first_group(*this->n_, Delimiter::Parenthesis);
    return view_detail::required(params, "a signature has parameters");
  }
  std::vector<FnArg<N>> inputs() const {
    std::vector<FnArg<N>> out;
    for (N& c : params().kids) {
      if (c.kind == NodeKind::FnArg) out.emplace_back(c);
    }
    return out;
  }
  // The return type, or null without `->`.
  N* output() const {
    N* g = &params();
    N* minus = view_detail::after(*this->n_, g);
    if (minus == nullptr || !minus->is_punct('-')) return nullptr;
    N* gt = view_detail::after(*this->n_, minus);
    return view_detail::after(*this->n_, gt);
  }
};

// Block: `{ inner-attrs* stmts* }`, or a `$b:block` fragment around one.
template <class N>
class Block : public ViewOf<N, NodeKind::Block> {
 public:
  using ViewOf<N, NodeKind::Block>::ViewOf;
  GULM_VIEW_CAST(Block)
  // The brace group; null for a fragment, whose group is invisible.
  N* braces() const { return view_detail::first_group(*this->n_, Delimiter::Brace); }
  // The last statement when it is an expression without `;`, the block's
  // value; null otherwise (and for a fragment).
  N* tail() const;
  // The expression when the statements are that one expression without
  // `;` and nothing else (no inner attributes either); null otherwise.
  N* sole_expr() const;
};

template <class N>
class StmtExpr : public ViewOf<N, NodeKind::StmtExpr> {
 public:
  using ViewOf<N, NodeKind::StmtExpr>::ViewOf;
  GULM_VIEW_CAST(StmtExpr)
  N& expr() const {
    N* expr = view_detail::first_in(*this->n_, is_expr);
    return view_detail::required(expr, "an expression statement has an expression");
  }
  bool semi() const {
    for (const Node& c : this->n_->kids) {
      if (c.is_punct(';')) return true;
    }
    return false;
  }
};

template <class N>
N* Block<N>::tail() const {
  N* b = braces();
  if (b == nullptr || b->kids.empty()) return nullptr;
  N* last = b->kids.end() - 1;
  return last->kind == NodeKind::StmtExpr && !StmtExpr<N>(*last).semi() ? last : nullptr;
}

template <class N>
N* Block<N>::sole_expr() const {
  N* b = braces();
  if (b == nullptr || b->kids.size() != 1) return nullptr;
  N* stmt = b->kids.begin();
  if (stmt->kind != NodeKind::StmtExpr || stmt->kids.size() != 1) return nullptr;
  return &StmtExpr<N>(*stmt).expr();
}

template <class N>
class ItemFn : public ViewOf<N, NodeKind::ItemFn> {
 public:
  using ViewOf<N, NodeKind::ItemFn>::ViewOf;
  GULM_VIEW_CAST(ItemFn)
  Signature<N> sig() const {
    N* sig = view_detail::first_of(*this->n_, NodeKind::Signature);
    return Signature<N>(view_detail::required(sig, "a function has a signature"));
  }
  // The body, or null for a declaration ending in `;`.
  N* body() const {
    if (N* b = view_detail::first_of(*this->n_, NodeKind::Block)) return b;
    if (N* g = body_fragment()) return view_detail::first_of(*g, NodeKind::Block);
    return nullptr;
  }
  // The invisible group of a body that came as a `$b:block` fragment.
  N* body_fragment() const { return view_detail::first_group(*this->n_, Delimiter::None); }
};

template <class N>
class PatIdent : public ViewOf<N, NodeKind::PatIdent> {
 public:
  using ViewOf<N, NodeKind::PatIdent>::ViewOf;
  GULM_VIEW_CAST(PatIdent)
  // The bound identifier: the first identifier after `ref` and `mut`.
  const Token& name() const {
    for (N& c : after_attrs(*this->n_)) {
      if (c.is_leaf() && !c.is_ident("ref") && !c.is_ident("mut")) return c.tok;
    }
    return view_detail::required<N>(nullptr, "a pattern binding has a name").tok;
  }
};

template <class N>
class TypeRef : public ViewOf<N, NodeKind::TypeRef> {
 public:
  using ViewOf<N, NodeKind::TypeRef>::ViewOf;
  GULM_VIEW_CAST(TypeRef)
  // The referenced type.
  N& elem() const {
    return view_detail::required(view_detail::first_in(*this->n_, is_type), "a reference type has a type");
  }
};

template <class N>
class ExprTry : public ViewOf<N, NodeKind::ExprTry> {
 public:
  using ViewOf<N, NodeKind::ExprTry>::ViewOf;
  GULM_VIEW_CAST(ExprTry)
  N& operand() const {
    return view_detail::required(view_detail::first_in(*this->n_, is_expr), "a `?` has an operand");
  }
};

template <class N>
class ExprCall : public ViewOf<N, NodeKind::ExprCall> {
 public:
  using ViewOf<N, NodeKind::ExprCall>::ViewOf;
  GULM_VIEW_CAST(ExprCall)
  N& callee() const {
    return view_detail::required(view_detail::first_in(*this->n_, is_expr), "a call has a callee");
  }
  // The parenthesised argument group.
  N& args() const {
    return view_detail::required(view_detail::first_group(*this->n_, Delimiter::Parenthesis), "a call has arguments");
  }
};

template <class N>
class ExprMacro : public ViewOf<N, NodeKind::ExprMacro> {
 public:
  using ViewOf<N, NodeKind::ExprMacro>::ViewOf;
  GULM_VIEW_CAST(ExprMacro)
  // The macro, or what a rewrite put in its place (an expansion read back).
  N* mac() const {
    Children<N> rest = after_attrs(*this->n_);
    return rest.empty() ? nullptr : rest.end() - 1;
  }
};

// A token sequence read into a sink: the one token it holds.
template <class N>
const Token& sole_token(N& tokens) {
  GULM_CHECK(tokens.kids.size() == 1 && tokens.kids.begin()->is_leaf(), "the sink holds one token");
  return tokens.kids.begin()->tok;
}

// `View(node)` takes the constness of the node.
template <class N>
PathSegment(N&) -> PathSegment<N>;
template <class N>
Path(N&) -> Path<N>;
template <class N>
MetaList(N&) -> MetaList<N>;
template <class N>
Attr(N&) -> Attr<N>;
template <class N>
Macro(N&) -> Macro<N>;
template <class N>
PatType(N&) -> PatType<N>;
template <class N>
FnArg(N&) -> FnArg<N>;
template <class N>
Signature(N&) -> Signature<N>;
template <class N>
Block(N&) -> Block<N>;
template <class N>
StmtExpr(N&) -> StmtExpr<N>;
template <class N>
ItemFn(N&) -> ItemFn<N>;
template <class N>
PatIdent(N&) -> PatIdent<N>;
template <class N>
TypeRef(N&) -> TypeRef<N>;
template <class N>
ExprTry(N&) -> ExprTry<N>;
template <class N>
ExprCall(N&) -> ExprCall<N>;
template <class N>
ExprMacro(N&) -> ExprMacro<N>;

#undef GULM_VIEW_CAST

}  // namespace gulm::syntax
