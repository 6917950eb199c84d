// Checking a tree against the layouts of nodes.def.
//
// The readers and the rewrites build trees by hand, child by child; nothing
// in the type system keeps a node's children to its kind's layout. Tests and
// fuzz targets run `verify` after every parse and rewrite, so that a tree a
// view would misread is caught where it was made.
#pragma once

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

}  // namespace gulm::syntax
