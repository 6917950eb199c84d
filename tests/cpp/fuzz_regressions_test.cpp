// Inputs that the fuzz targets found (fuzz/crashes/ keeps them): each must
// still expand into tokens that read back.
#include <gtest/gtest.h>

#include <string>

#include "lib/entry.h"
#include "syntax/grammar.h"
#include "testing.h"

namespace gulm::codegen {
namespace {

using syntax::SourceMap;
using syntax::TokenBuffer;

// `?` on a primary expression that is open on the right: the operand is
// rewritten in parentheses, so that `.map_err(…)` does not join the
// closure's body or the jump's value.
TEST(FuzzRegressions, OperandOpenOnTheRightIsParenthesised) {
  struct Case {
    const char* body;
    const char* rewritten;
  };
  for (const Case& c : {Case{"|| ..?", "( || ..) . map_err ( | e | e . into ( ) ) ?"},
                        Case{"return?", "( return ) . map_err"}, Case{"|| x?", "|| x . map_err"}}) {
    SourceMap map;
    const std::string item = std::string("fn f(input: &mut G) -> R { ") + c.body + " }";
    const TokenBuffer out = parser_entry(TokenBuffer(), syntax::lex_or_die(item, map));
    const std::string text = syntax::to_string(out);
    EXPECT_NE(text.find(c.rewritten), std::string::npos) << c.body << "\n" << text;
    EXPECT_TRUE(syntax::parse_file_all(out).ok()) << c.body << "\n" << text;
  }
}

}  // namespace
}  // namespace gulm::codegen
