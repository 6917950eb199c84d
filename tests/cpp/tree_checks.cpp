// Every test runs with the tree checks of the readers and rewrites on: each
// whole-input read and each rewrite of an expansion verifies its tree.

#include "syntax/tree/verify.h"

namespace {

[[maybe_unused]] const bool kTreeChecks = (gulm::syntax::set_tree_checks(true), true);

}  // namespace
