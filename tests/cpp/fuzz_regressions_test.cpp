// Inputs that the fuzz targets found (fuzz/crashes/ keeps them): each must
// still expand into tokens that read back.
#include <gtest/gtest.h>

#include <string>

#include "expand/entry.h"
#include "syntax/read/grammar.h"
#include "testing.h"

namespace gulm::expand {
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
  for (const Case& c : {Case{"|| ..?", "( || ..) . map_err :: < _ , fn ( _ ) -> _ > ( | e | e . into ( ) ) ?"},
                        Case{"return?", "( return ) . map_err"}, Case{"|| x?", "|| x . map_err"}}) {
    SourceMap map;
    const std::string item = std::string("fn f(input: &mut G) -> R { ") + c.body + " }";
    const TokenBuffer out = parser_entry(TokenBuffer(), syntax::lex_or_die(item, map));
    const std::string text = syntax::to_string(out);
    EXPECT_NE(text.find(c.rewritten), std::string::npos) << c.body << "\n" << text;
    EXPECT_TRUE(syntax::parse_file_all(out).ok()) << c.body << "\n" << text;
  }
}

// A return type with bounds at its top (`Result<char> +`, which reads as a
// trait object) is not declared on the wrapper's closure, where a type
// takes no bounds and the `+` would start its body.
TEST(FuzzRegressions, ReturnTypeWithBoundsIsNotDeclaredOnTheClosure) {
  for (const char* output : {"Result<char> +", "dyn A + Send", "impl A + B"}) {
    SourceMap map;
    const std::string item = std::string("fn f(input: &mut G) -> ") + output + " { Ok(c) }";
    const TokenBuffer out = parser_entry(TokenBuffer(), syntax::lex_or_die(item, map));
    EXPECT_TRUE(syntax::parse_file_all(out).ok()) << output << "\n" << syntax::to_string(out);
  }
}

// A body of one expression goes to the conversion without its braces only
// where it reads back as an expression on its own: `async((x))` once read
// as a call in a statement but not in an argument.
TEST(FuzzRegressions, BodyOfOneExpressionReadsBackInTheConversion) {
  SourceMap map;
  const TokenBuffer out =
      parser_entry(TokenBuffer(), syntax::lex_or_die("fn f(input: &mut G) -> R { async((x)) }", map));
  const std::string text = syntax::to_string(out);
  EXPECT_NE(text.find("into_result ("), std::string::npos) << text;
  EXPECT_TRUE(syntax::parse_file_all(out).ok()) << text;
}

// An item whose tokens do not read (`fn x`, `pub f! nothing() {}`): what
// stands beside an error is made of the item's tokens, so it is left out
// when those do not read either.
TEST(FuzzRegressions, FunctionBesideAnErrorIsLeftOutWhenItsSignatureDoesNotRead) {
  for (const char* item : {"fn x", "pub fn x { }", "#[a] fn x -> { ( ) }", "fn f ( i : & G ) -> ;",
                           "fn f ( i : & G ) -> R", "pub f! nothing() {}", "struct S { x }"}) {
    SourceMap map;
    const TokenBuffer out = parser_entry(TokenBuffer(), syntax::lex_or_die(item, map));
    EXPECT_TRUE(syntax::parse_file_all(out).ok()) << item << "\n" << syntax::to_string(out);
  }
}

}  // namespace
}  // namespace gulm::expand
