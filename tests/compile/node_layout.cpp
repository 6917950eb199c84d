// Compiled, not run: each BAD case must be refused by the layout check while
// compiling, and the file without one must compile, so that a refusal is the
// check's and not some other error's. nodes.def's lines go through the same
// check (nodes_def.cpp).
#include "syntax/tree/layout.h"

GULM_CHECK_LAYOUT(ExprMethodCall, Expr, "Attr* Expr `.` ident ( `::` GenericArgs )? G( Expr,* )")
GULM_CHECK_LAYOUT(Block, None, "G{ Attr* Stmt* } | G~( Block )")
GULM_CHECK_LAYOUT(Leaf, None, "")
GULM_CHECK_LAYOUT(Signature, None, "name:ident params:G( inputs:FnArg,* ) ( `->` output:Type )?")
GULM_CHECK_LAYOUT(Path, None, "global:`::`? segments:PathSegment % `::`")
#if BAD == 1
GULM_CHECK_LAYOUT(ExprTry, Expr, "Attr* Exprr `?`")  // a name that is no kind
#elif BAD == 2
GULM_CHECK_LAYOUT(ExprCall, Expr, "Attr* Expr G( Expr,* ")  // an unclosed group
#elif BAD == 3
GULM_CHECK_LAYOUT(ExprTry, Expr, "Attr* Expr `?")  // an unclosed leaf text
#elif BAD == 4
GULM_CHECK_LAYOUT(ExprParen, Expr, "Attr* G( Expr ] )")  // a closing delimiter of the wrong kind
#elif BAD == 5
GULM_CHECK_LAYOUT(ExprGroup, Expr, "Attr* G~ Expr")  // `G~` without its children
#elif BAD == 6
GULM_CHECK_LAYOUT(ExprBinary, Expr, "Attr* side:Expr leaf+ side:Expr")  // a role named twice
#elif BAD == 7
GULM_CHECK_LAYOUT(ExprBinary, Expr, "Attr* Lhs:Expr leaf+ Expr")  // a role name in upper case
#elif BAD == 8
GULM_CHECK_LAYOUT(ExprTry, Expr, "Attr* outer:( inner:Expr ) `?`")  // a role inside a role
#elif BAD == 9
GULM_CHECK_LAYOUT(ExprTry, Expr, "Attr* Expr tail:")  // a role without a pattern
#elif BAD == 10
GULM_CHECK_LAYOUT(Path, None, "PathSegment % PathSegment")  // a separator that is no leaf text
#endif
