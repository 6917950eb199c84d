// Compiled, not run: each BAD case must be refused by the template check
// while compiling, and the file without one must compile, so that a refusal
// is the check's and not some other error's.
#include "syntax/quote/quote.h"

using gulm::syntax::Quote;
using gulm::syntax::Token;

void quote(Quote& q, const Token& t) {
  q.code<"if $0 { $1 } else {">(t, t);
  q.code<"} )">();
#if BAD == 1
  q.code<"$0 $1">(t);  // a hole with no argument
#elif BAD == 2
  q.code<"$0">(t, t);  // an argument that no hole uses
#elif BAD == 3
  q.code<"( a ]">();  // a closing delimiter of the wrong kind
#elif BAD == 4
  q.code<"$x">();  // a `$` that is no hole
#elif BAD == 5
  q.code<"f ( \"a b\" )">();  // a string literal cut at its blank
#endif
}
