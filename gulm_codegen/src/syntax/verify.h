// Checking a tree against the layouts of nodes.def.
//
// The readers and the rewrites build trees by hand, child by child; nothing
// in the type system keeps a node's children to its kind's layout. Tests and
// fuzz targets run `verify` after every parse and rewrite, so that a tree a
// view would misread is caught where it was made.
#pragma once

#include <atomic>
#include <string>

#include "node.h"

namespace gulm::syntax {

// "" when every node under `root` (itself included) has the children its
// kind's layout allows, leaves hold one Ident, Punct or Literal token and
// groups their Open token; otherwise what failed, starting with the path
// of the node from `root` (e.g. `File > ItemFn#1 > Signature#2`, `#i` the
// index among its parent's children). Any depth is safe.
std::string verify(const Node& root);

// The same, throwing a CheckFailure with the message when the tree fails.
void verify_or_throw(const Node& root);

// Whether the readers and rewrites verify every tree they make (each
// whole-input read and each rewrite of an expansion). Off by default, since
// it walks every tree once more; the tests and the fuzz targets turn it on
// before they start.
inline std::atomic<bool> check_trees{false};

// `verify_or_throw(n)` when tree checks are on.
inline void check_tree(const Node& n) {
  if (check_trees.load(std::memory_order_relaxed)) verify_or_throw(n);
}
inline void check_tree(const NodeList& l) {
  if (!check_trees.load(std::memory_order_relaxed)) return;
  for (const Node& n : l) verify_or_throw(n);
}

}  // namespace gulm::syntax
