// Checking a tree against the layouts of nodes.def.
//
// The readers and the rewrites build trees by hand, child by child; nothing
// in the type system keeps a node's children to its kind's layout. Tests and
// fuzz targets run `verify` after every parse and rewrite, so that a tree a
// view would misread is caught where it was made. (`verify`, its report and
// `set_tree_checks` are for them alone: see inspect.cpp.)
#pragma once

#include <string>
#include <string_view>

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
// before they start any thread, and it is not changed after.
void set_tree_checks(bool on);

// `verify_or_throw` on the tree, or on each tree of the list, when tree
// checks are on.
void check_tree(const Node& n);
void check_tree(const NodeList& l);

// What the checks are made of. The plug-in has the layouts' programs (the
// views run them) and `check_tree`; `verify`, its report and the switch of
// tree checks are in inspect.cpp, which only the tests and tools compile,
// and which `set_tree_checks` lets into `check_tree` through `tree_check`.
namespace verify_impl {

// Whether the children of a node of kind `k` (a known kind) match its
// layout, and the layout's text.
bool layout_matches(NodeKind k, const NodeList& kids);
std::string_view layout_text(NodeKind k);

// What `check_tree` runs on each tree, null while tree checks are off.
extern void (*tree_check)(const Node&);

}  // namespace verify_impl

}  // namespace gulm::syntax
