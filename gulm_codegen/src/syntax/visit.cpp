/*
 * Walks a mutable syntax tree depth first: visit picks a handler by node kind, visit_expr falls
 * back to visit_children, and that calls visit again for each non-leaf child.
 */
#include "visit.h"

#include "stream.h"

namespace gulm::syntax {

int VisitMut::depth_bound() {
  const int readers = depth_limit();
  // A reader limit of 100, if below kMaxDepth, gives 2 * 100 + 64 = 264 levels.
  return readers < kMaxDepth ? 2 * readers + 64 : kMaxVisitDepth;
}

void VisitMut::visit(Node& n) {
  const NodeKind k = n.kind;
  // Leaves hold single tokens; unparsed token sequences hold no syntax.
  if (k == NodeKind::Leaf || k == NodeKind::Tokens) return;
  // An override that replaces n and visits it again, as Expander does, takes a further level, so
  // endlessly repeating expansions stop here too. The refused subtree stays unvisited, but
  // visit_children goes on to its siblings.
  if (depth_ >= max_depth_) {
    if (max_depth_ < kMaxVisitDepth) note_stack_short();
    set_too_deep(node_span(n));
    return;
  }
  // (An exception leaves the count raised: the traversal is abandoned then.)
  ++depth_;
  if (is_expr(k)) {
    visit_expr(n);
  } else if (k == NodeKind::Macro) {
    visit_macro(n);
  } else if (is_item(k)) {
    visit_item(n);
  } else if (k == NodeKind::Block) {
    visit_block(n);
  } else if (is_stmt(k)) {
    visit_stmt(n);
  } else if (is_pat(k)) {
    visit_pat(n);
  } else if (is_type(k)) {
    visit_type(n);
  } else {
    visit_other(n);
  }
  --depth_;
}

void VisitMut::visit_expr(Node& n) {
  switch (n.kind) {
    case NodeKind::ExprTry:
      visit_expr_try(n);
      break;
    case NodeKind::ExprCall:
      visit_expr_call(n);
      break;
    default:
      visit_children(n);
      break;
  }
}

void VisitMut::visit_children(Node& n) {
  for (size_t i = 0; i < n.kids.size(); ++i) {
    Node& c = n.kids[i];
    if (!c.is_leaf()) visit(c);
  }
}

}  // namespace gulm::syntax
