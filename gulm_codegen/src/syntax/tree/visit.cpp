/*
 * Walks a syntax tree and hands each non-leaf node it reaches to a virtual hook chosen by kind,
 * then by family. The default hooks come back through `visit_children` to `visit`, which keeps the
 * depth count and stops going down at the bound.
 */
#include "visit.h"

#include "stream.h"

namespace gulm::syntax {

int VisitMut::depth_bound() {
  const int readers = depth_limit();
  // The formula is that of `kMaxVisitDepth` with the thread's own limit put in: a limit of 100, if
  // under `kMaxDepth`, gives 264.
  return readers < kMaxDepth ? 2 * readers + 64 : kMaxVisitDepth;
}

void VisitMut::visit(Node& n) {
  const NodeKind k = n.kind;
  // Leaves hold single tokens; unparsed token sequences hold no syntax.
  if (k == NodeKind::Leaf || k == NodeKind::Tokens) return;
  if (depth_ >= max_depth_) {
    if (max_depth_ < kMaxVisitDepth) note_stack_short();
    set_too_deep(node_span(n));
    return;
  }
  // (An exception leaves the count raised: the traversal is abandoned then.)
  ++depth_;
  switch (k) {
#define GULM_VISIT_KIND(name) \
  case NodeKind::name:        \
    visit_##name(n);          \
    break;
    GULM_VISIT_KINDS(GULM_VISIT_KIND)
#undef GULM_VISIT_KIND
    default:
      visit_by_family(n);
      break;
  }
  --depth_;
}

#define GULM_VISIT_KIND(name) \
  void VisitMut::visit_##name(Node& n) { visit_by_family(n); }
GULM_VISIT_KINDS(GULM_VISIT_KIND)
#undef GULM_VISIT_KIND

void VisitMut::visit_by_family(Node& n) {
  switch (family_of(n.kind)) {
    case NodeFamily::Expr:
      visit_expr(n);
      return;
    case NodeFamily::Item:
      visit_item(n);
      return;
    case NodeFamily::Stmt:
      visit_stmt(n);
      return;
    case NodeFamily::Pat:
      visit_pat(n);
      return;
    case NodeFamily::Type:
      visit_type(n);
      return;
    case NodeFamily::None:
      break;
  }
  // Macro bodies are token trees, not looked into.
  if (n.kind == NodeKind::Macro) return;
  if (n.kind == NodeKind::Block) {
    visit_children(n);
    return;
  }
  visit_other(n);
}

void VisitMut::visit_children(Node& n) {
  // The index and size are read afresh each turn, so a hook that changes this list leaves no stale
  // iterator here.
  for (size_t i = 0; i < n.kids.size(); ++i) {
    Node& c = n.kids[i];
    if (!c.is_leaf()) visit(c);
  }
}

}  // namespace gulm::syntax
