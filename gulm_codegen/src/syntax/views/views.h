// Typed views over nodes.
//
// A view is a pointer to a node of one kind with one accessor per role of
// the kind's layout in nodes.def (views_generated.h, written from the table
// by tools/gulm_gen_views.cpp). `View(n)` requires the kind (a failed check
// otherwise); `View<const Node>::cast(n)` gives nothing for another kind. A
// view of a `const Node` gives const children and one of a `Node` mutable
// ones: code that only looks keeps its nodes const. A role that every match
// of the layout has gives a node (or the token of an identifier or literal
// leaf), one that a match may lack a pointer (null when missing), one that
// may come more than once a range.
//
// Below: the few questions about a node that take more than one role, asked
// through the roles.
//
// Code outside this directory reads children through these views (and the
// whole-node helpers of children.h) only.
#pragma once

#include <string>
#include <string_view>

#include "../../base/check.h"
#include "../tree/node.h"
#include "views_generated.h"

namespace gulm::syntax {

// The body of a function, looking through the invisible group of a body
// that came as a `$b:block` fragment; null for a declaration ending in `;`.
template <class N>
N* fn_body(const ItemFn<N>& f) {
  if (N* b = f.block()) return b;
  return f.fragment_block();
}

// The last statement of a block when it is an expression without `;`, the
// block's value; null otherwise (and for a fragment).
template <class N>
N* block_tail(const Block<N>& b) {
  N* last = b.stmts().back();
  return last != nullptr && last->kind == NodeKind::StmtExpr && StmtExpr(*last).semi() == nullptr ? last : nullptr;
}

// The expression when a block's statements are that one expression without
// `;` and nothing else (no inner attributes either); null otherwise.
template <class N>
N* block_sole_expr(const Block<N>& b) {
  if (b.braces() == nullptr || !b.inner_attrs().empty()) return nullptr;
  const auto stmts = b.stmts();
  N* stmt = stmts.front();
  if (stmt == nullptr || stmts.size() != 1 || stmt->kind != NodeKind::StmtExpr) return nullptr;
  const StmtExpr s(*stmt);
  return s.semi() == nullptr ? &s.expr() : nullptr;
}

// Whether a path starts with `::`.
template <class N>
bool is_global(const Path<N>& p) {
  return !p.global().empty();
}

// The generic or parenthesised arguments of a path segment, or null for a
// bare name.
template <class N>
N* segment_args(const PathSegment<N>& s) {
  if (N* g = s.generic_args()) return g;
  return s.paren_args();
}

// The name of the last segment of a macro's path.
template <class N>
std::string_view last_segment(const Macro<N>& m) {
  N* last = Path(m.path()).segments().back();
  return last == nullptr ? std::string_view() : PathSegment(*last).name().text.view();
}

// MetaPath, MetaList and MetaNameValue: the path they start with; null for
// any other node.
template <class N>
N* meta_path(N& meta) {
  if (const auto m = MetaPath<N>::cast(meta)) return &m->path();
  if (const auto m = MetaList<N>::cast(meta)) return &m->path();
  if (const auto m = MetaNameValue<N>::cast(meta)) return &m->path();
  return nullptr;
}

// The MetaPath, MetaList or MetaNameValue of an attribute, looking through
// the invisible group of a `$m:meta` fragment (and groups of one child in
// it); null when the fragment holds no meta.
template <class N>
N* attr_meta(const Attr<N>& a) {
  if (N* m = a.meta()) return m;
  N* at = a.fragment();
  while (at != nullptr && at->is_group() && at->kids.size() == 1) at = at->kids.begin();
  return at != nullptr && meta_path(*at) != nullptr ? at : nullptr;
}

// What an invisible group of a fragment (`$p:pat`, `$t:ty`, `$e:expr`:
// PatGroup, TypeGroup, ExprGroup) stands for: the node inside it, or null
// when it holds none (or `fragment` is of another kind).
template <class N>
N* fragment_content(N& fragment) {
  if (const auto p = PatGroup<N>::cast(fragment)) return &p->pat();
  if (const auto t = TypeGroup<N>::cast(fragment)) return &t->ty();
  if (const auto e = ExprGroup<N>::cast(fragment)) return &e->expr();
  return nullptr;
}

// Looks through fragments of `kind` (PatGroup, TypeGroup, ExprGroup): the
// node they stand for, or null.
template <class N>
N* strip_fragments(N* n, NodeKind kind) {
  while (n != nullptr && n->kind == kind) n = fragment_content(*n);
  return n;
}

// The child in a macro expression's place: its Macro, or what a rewrite put
// there (an expansion read back, which the layout does not describe).
template <class N>
N* macro_or_expansion(const ExprMacro<N>& e) {
  N& n = e.node();
  if (n.kids.empty()) return nullptr;
  N* last = n.kids.end() - 1;
  return last->kind == NodeKind::Attr ? nullptr : last;
}

// A token sequence read into a sink: the one token it holds.
template <class N>
const Token& sole_token(N& tokens) {
  GULM_CHECK(tokens.kids.size() == 1 && tokens.kids.begin()->is_leaf(), "the sink holds one token");
  return tokens.kids.begin()->tok;
}

// The name of a path expression that is one plain identifier, without its
// `r#` (`input`, also written `r#input`); empty for any other expression.
inline std::string_view lone_name(const Node& expr) {
  const auto e = ExprPath<const Node>::cast(expr);
  if (!e || e->qself() != nullptr || !e->attrs().empty()) return {};
  const Path p(e->path());
  if (is_global(p) || p.segments().size() != 1) return {};
  const PathSegment seg(*p.segments().front());
  if (segment_args(seg) != nullptr) return {};
  std::string_view name = seg.name().text.view();
  if (name.substr(0, 2) == "r#") name.remove_prefix(2);
  return name;
}

// The first argument of the call (an ExprCall) as the user wrote it, when
// it is the expression `input` itself (one plain identifier) or its
// reborrow `&mut *input`: `digit(input)` or `digit(&mut *input)` where the
// macros pass `input` on already. Empty for any other call.
inline std::string input_passed_by_hand(const Node& call, const Node& input) {
  const std::string_view name = lone_name(input);
  if (name.empty()) return {};
  const Node* first = ExprCall(call).arg().front();
  if (first == nullptr) return {};
  if (lone_name(*first) == name) return std::string(name);
  // `&mut *input`: the `&`, `mut`, and a `*` whose operand is the input.
  const auto ref = ExprReference<const Node>::cast(*first);
  if (!ref || !ref->attrs().empty()) return {};
  const Node* mut = nullptr;
  for (const Node& kid : first->kids) {
    if (kid.is_leaf() && kid.tok.is_ident()) {
      mut = &kid;
      break;
    }
  }
  if (mut == nullptr || !mut->is_ident("mut")) return {};
  const auto deref = ExprUnary<const Node>::cast(ref->operand());
  if (!deref || !deref->attrs().empty() || !deref->op().is_punct('*')) return {};
  if (lone_name(deref->operand()) != name) return {};
  return "&mut *" + std::string(name);
}

}  // namespace gulm::syntax
