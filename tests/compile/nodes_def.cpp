// Compiled, not run (nodes_def.sh): every line of nodes.def through the
// layout check. The plug-in compiles the tables that the generator read from
// these lines (layouts_generated.h), not the lines themselves, and checks only
// that the tables are theirs; a line that does not read is refused here.
#include "syntax/tree/layout.h"

#define GULM_NODE(name, family, text) GULM_CHECK_LAYOUT(name, family, text)
#include "syntax/tree/nodes.def"
#undef GULM_NODE
