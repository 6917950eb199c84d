// The estimate of the compiler's stack for reading an expansion back: what
// nests costs it by kind, what follows on at the same level costs nothing,
// and token trees that no reader looks into are not counted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expand/compiler_depth.h"
#include "expand/entry.h"
#include "testing.h"

namespace gulm::expand {
namespace {

using syntax::Delimiter;
using syntax::TokenBuffer;

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The messages of the `compile_error!` invocations in `out`.
std::vector<std::string> errors(const TokenBuffer& out) {
  std::vector<std::string> found;
  for (size_t i = 0; i + 3 < out.size(); ++i) {
    if (out[i].is_ident("compile_error") && out[i + 1].is_punct('!') && out[i + 2].is_open(Delimiter::Brace) &&
        out[i + 3].is_literal()) {
      found.push_back(out[i + 3].text.str());
    }
  }
  return found;
}

struct Case {
  const char* name;
  std::string body;
  size_t stack;  // the compiler's, in MiB
  bool refused;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CompilerDepth : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override { set_compiler_stack(0); }
};

TEST_P(CompilerDepth, RefusesWhatTheCompilerCouldNotReadBack) {
  const Case& c = GetParam();
  syntax::SourceMap map;
  TokenBuffer item = syntax::lex_or_die("fn f(input: &mut Gulm<&str>) -> Result<u8> { " + c.body + " }", map);
  set_compiler_stack(c.stack << 20);
  const std::vector<std::string> found = errors(parser_entry(TokenBuffer(), std::move(item)));
  if (c.refused) {
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], "\"nesting too deep\"");
  } else {
    EXPECT_TRUE(found.empty()) << found.front();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, CompilerDepth,
    ::testing::Values(
        // What the compiler takes on its default stack, and the same on
        // half of it.
        Case{"parens", "Ok(" + repeat("(", 1000) + "1" + repeat(")", 1000) + ")", 7, false},
        Case{"parens_half_stack", "Ok(" + repeat("(", 1000) + "1" + repeat(")", 1000) + ")", 4, true},
        Case{"nots", "let _b = " + repeat("! ", 4800) + "true; Ok(1)", 7, false},
        Case{"nots_half_stack", "let _b = " + repeat("! ", 4800) + "true; Ok(1)", 4, true},
        // A level of blocks costs more than one of parentheses.
        Case{"blocks_as_deep_as_parens", "Ok(" + repeat("{", 1000) + "1" + repeat("}", 1000) + ")", 7, true},
        Case{"blocks", "Ok(" + repeat("{", 650) + "1" + repeat("}", 650) + ")", 7, false},
        // Statements, operands and links of a chain follow one another at
        // the same level.
        Case{"statements", repeat("let x = digit()?; ", 3000) + "Ok(x)", 1, false},
        Case{"method_chain", "let v = start()?" + repeat(".next()?", 2000) + "; Ok(v)", 1, false},
        Case{"sum", "Ok(1" + repeat(" + 1", 3000) + ")", 1, false},
        // A macro's tokens are read when it expands, not with this body.
        Case{"macro_tokens", "m!{" + repeat("(", 3000) + repeat(")", 3000) + "}; Ok(1)", 1, false},
        // No stack known (the viewer, these tests elsewhere): nothing is
        // refused for the compiler's sake.
        Case{"unknown_stack", "Ok(" + repeat("{", 1000) + "1" + repeat("}", 1000) + ")", 0, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(CompilerDepth, PointsAtTheFirstLevelTooDeep) {
  syntax::SourceMap map;
  // 200 parentheses on 1 MiB: the compiler would run out within them.
  const std::string body = "Ok(" + repeat("(", 200) + "1" + repeat(")", 200) + ")";
  TokenBuffer item = syntax::lex_or_die("fn f(input: &mut Gulm<&str>) -> Result<u8> { " + body + " }", map);
  const TokenBuffer copy = item;
  set_compiler_stack(1u << 20);
  const TokenBuffer out = parser_entry(TokenBuffer(), std::move(item));
  set_compiler_stack(0);
  ASSERT_EQ(errors(out).size(), 1u);
  // The error's tokens carry the span of one of the body's parentheses,
  // neither the first nor the last.
  size_t at = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i].is_ident("compile_error")) at = i;
  }
  size_t paren = 0;
  for (size_t i = 0; i < copy.size(); ++i) {
    if (copy[i].is_open(Delimiter::Parenthesis) && copy[i].span == out[at].span) paren = i;
  }
  EXPECT_GT(paren, 20u);
  EXPECT_LT(paren, 200u);
}

}  // namespace
}  // namespace gulm::expand
