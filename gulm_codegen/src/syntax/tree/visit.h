// The mutable visitor.
//
// `visit` dispatches on a node's kind to its hook: `visit_<Kind>` for the
// kinds listed in GULM_VISIT_KINDS (`visit_ExprTry`, `visit_Macro` …), the
// hook of its family for the others (`visit_expr`, `visit_item`,
// `visit_stmt`, `visit_pat`, `visit_type`, or `visit_other` for the kinds
// of no family). A kind's hook goes by default to its family's, and a
// family's hook to `visit_children`, the default traversal, which visits
// every child node in source order (leaves are skipped). Two kinds go elsewhere by default: a Block to
// `visit_children`, and a Macro nowhere, since macro bodies are token trees
// (a Macro comes in any position: expression, statement, item, pattern,
// type, and macro items of impl, trait and extern blocks).
//
// The traversal recurses once per level of the tree, and trees can be as
// deep as their input is long (a chain `x?.f()?…` is): a node more than
// `kMaxVisitDepth` levels below the first one visited (fewer when the
// thread's stack would not hold them) is not visited, and `too_deep` gives
// the span of the first such node.
#pragma once

#include <optional>

#include "node.h"

// The kinds with a hook of their own: those that the rewrites and the
// tests treat apart. Listing a kind of nodes.def here gives it its hook,
// `visit_<Kind>`; a hook a kind costs the compile of every visitor, which
// is why not every kind has one.
#define GULM_VISIT_KINDS(X) X(ExprCall) X(ExprField) X(ExprTry) X(Macro)

namespace gulm::syntax {

// Levels of recursion that a traversal may go down: the trees the readers
// make at their deepest (two levels of the tree for a level of the readers
// at most) and a little more (a 2,000-link method chain with `?` on each
// link is about 4,000 levels).
inline constexpr int kMaxVisitDepth = 2 * kMaxDepth + 64;

class VisitMut {
 public:
  virtual ~VisitMut() = default;

  // Entry point for any node.
  void visit(Node& n);

  // The hooks of the kinds that have one (GULM_VISIT_KINDS).
#define GULM_VISIT_KIND(name) virtual void visit_##name(Node& n);
  GULM_VISIT_KINDS(GULM_VISIT_KIND)
#undef GULM_VISIT_KIND

  // The hooks of the families.
  virtual void visit_expr(Node& n) { visit_children(n); }
  virtual void visit_item(Node& n) { visit_children(n); }
  virtual void visit_stmt(Node& n) { visit_children(n); }
  virtual void visit_pat(Node& n) { visit_children(n); }
  virtual void visit_type(Node& n) { visit_children(n); }
  // The nodes of no family but Blocks and Macros (attributes, paths,
  // generics, signatures, arms, …).
  virtual void visit_other(Node& n) { visit_children(n); }

  // The default traversal: `visit` on every non-leaf child, in order.
  void visit_children(Node& n);

  // Where the traversal first went too deep, if it did.
  const std::optional<Span>& too_deep() const { return too_deep_; }

 protected:
  // Records `span` as too deep unless a span is recorded already.
  void set_too_deep(Span span) {
    if (!too_deep_) too_deep_ = span;
  }

 private:
  int depth_ = 0;
  int max_depth_ = depth_bound();
  std::optional<Span> too_deep_;

  // kMaxVisitDepth, or less on a thread with less stack.
  static int depth_bound();

  // Where a kind's hook goes by default.
  void visit_by_family(Node& n);
};

}  // namespace gulm::syntax
