// Limits: long inputs expand, and input nested deeper than the compiler
// itself would take ends as compile errors, never as a crash. Every
// recursive walk is concerned: the readers, the visitor, deep copies and
// destruction (printing and node spans use explicit stacks).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "expand/entry.h"
#include "syntax/read/grammar.h"
#include "syntax/tree/visit.h"
#include "testing.h"

namespace gulm::expand {
namespace {

using syntax::Delimiter;
using syntax::Node;
using syntax::SourceMap;
using syntax::Token;
using syntax::TokenBuffer;

const std::string kContext = "[____parse_parser_info; input; ____parse_parse_marker; Result<u8, I>] ";

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The messages of the `compile_error!` invocations in `out`.
std::vector<std::string> errors(const TokenBuffer& out) {
  std::vector<std::string> found;
  for (size_t i = 0; i + 3 < out.size(); ++i) {
    if (out[i].is_ident("compile_error") && out[i + 1].is_punct('!') && out[i + 2].is_open(Delimiter::Brace) &&
        out[i + 3].is_literal()) {
      const std::string lit = out[i + 3].text.str();
      found.push_back(lit.size() >= 2 ? lit.substr(1, lit.size() - 2) : lit);
    }
  }
  return found;
}

size_t count_ident(const TokenBuffer& out, std::string_view name) {
  size_t n = 0;
  for (const Token& t : out.tokens()) n += t.is_ident(name);
  return n;
}

// `#[parser]` on a function with `body`.
TokenBuffer expand_fn(const std::string& body) {
  SourceMap map;
  TokenBuffer item = syntax::lex_or_die("fn f(input: &mut Gulm<&str>) -> Result<u8> { " + body + " }", map);
  return parser_entry(TokenBuffer(), std::move(item));
}

// `switch!` with the context that `#[parser]` gives it.
TokenBuffer expand_switch(const std::string& arms) {
  SourceMap map;
  return switch_entry(syntax::lex_or_die(kContext + arms, map));
}

// The content of the first `switch ! { … }` in `t`, if there is one.
bool first_switch_body(const TokenBuffer& t, TokenBuffer& body) {
  for (size_t i = 0; i + 2 < t.size(); ++i) {
    if (t[i].is_ident("switch") && t[i + 1].is_punct('!') && t[i + 2].is_open(Delimiter::Brace)) {
      body.clear();
      for (size_t k = i + 3; k < t[i + 2].match; ++k) body.push(t[k]);
      return true;
    }
  }
  return false;
}

TEST(Limits, TwentyThousandStatementsExpand) {
  TokenBuffer out = expand_fn(repeat("let x = digit()?; ", 20000) + "Ok(x)");
  EXPECT_TRUE(errors(out).empty());
  EXPECT_EQ(count_ident(out, "map_err"), 20000u);
  EXPECT_EQ(count_ident(out, "digit"), 20000u);
}

TEST(Limits, MethodChainOfTwoThousandLinksWithTryExpands) {
  TokenBuffer out = expand_fn("let v = start()?" + repeat(".next()?", 2000) + "; Ok(v)");
  ASSERT_TRUE(errors(out).empty()) << errors(out).front();
  // Every `?` is rewritten; only the call at the bottom gets the input.
  EXPECT_EQ(count_ident(out, "map_err"), 2001u);
  EXPECT_EQ(count_ident(out, "next"), 2000u);
  EXPECT_NE(syntax::to_string(out).find("start ( input )"), std::string::npos);
}

TEST(Limits, SwitchOfThreeHundredArmsExpands) {
  std::string arms;
  for (int i = 0; i < 300; ++i) arms += "d@p" + std::to_string(i) + "() => " + std::to_string(i) + ", ";
  TokenBuffer out = expand_switch(arms + "_ => 300");
  ASSERT_TRUE(errors(out).empty()) << errors(out).front();
  EXPECT_TRUE(syntax::parse_expr_all(out).ok());
  for (int i : {0, 150, 299}) EXPECT_EQ(count_ident(out, "p" + std::to_string(i)), 1u) << i;
  EXPECT_EQ(count_ident(out, "begin_arm"), 300u);
}

TEST(Limits, FortyNestedSwitchesExpandLevelByLevel) {
  const std::string nested = repeat("switch! { a() => ", 40) + "0" + repeat(", _ => 1 }", 40);
  TokenBuffer current = expand_fn("Ok(" + nested + ")");
  ASSERT_TRUE(errors(current).empty()) << errors(current).front();
  // The compiler expands each switch after the one around it: its body
  // carries the context that the expansion around it gave it.
  int levels = 0;
  TokenBuffer body;
  while (first_switch_body(current, body)) {
    ASSERT_TRUE(body.size() > 0 && body[0].is_open(Delimiter::Bracket)) << "level " << levels;
    current = switch_entry(std::move(body));
    ASSERT_TRUE(errors(current).empty()) << "level " << levels << ": " << errors(current).front();
    ++levels;
  }
  EXPECT_EQ(levels, 40);
}

TEST(Limits, NestingThatTheCompilerTakesIsRead) {
  const std::string parens = repeat("(", 900) + "1" + repeat(")", 900);
  SourceMap map;
  const TokenBuffer toks = syntax::lex_or_die(parens, map);
  auto e = syntax::parse_expr_all(toks);
  ASSERT_TRUE(e.ok()) << e.error().message();
  EXPECT_TRUE(syntax::same_tokens(syntax::print(*e), toks, true));
  EXPECT_TRUE(errors(expand_fn("Ok(" + parens + ")")).empty());
  EXPECT_TRUE(errors(expand_switch("_ => " + parens)).empty());
}

struct Deep {
  const char* name;
  std::string expr;
  // What `#[parser]` says: the readers or the rewriting went too deep.
  const char* attribute_message;
};

void PrintTo(const Deep& d, std::ostream* os) { *os << d.name; }

class DeepNesting : public ::testing::TestWithParam<Deep> {};

TEST_P(DeepNesting, IsACompileError) {
  const Deep& d = GetParam();
  const std::vector<std::string> in_fn = errors(expand_fn("Ok(" + d.expr + ")"));
  ASSERT_EQ(in_fn.size(), 1u);
  EXPECT_EQ(in_fn[0], d.attribute_message);
  const std::vector<std::string> in_switch = errors(expand_switch("_ => " + d.expr));
  ASSERT_EQ(in_switch.size(), 1u);
  EXPECT_EQ(in_switch[0], "nesting too deep");
}

constexpr size_t kDeep = 100000;

INSTANTIATE_TEST_SUITE_P(
    Limits, DeepNesting,
    ::testing::Values(Deep{"parens", repeat("(", kDeep) + "1" + repeat(")", kDeep), "nesting too deep"},
                      Deep{"brackets", repeat("[", kDeep) + "1" + repeat("]", kDeep), "nesting too deep"},
                      Deep{"braces", repeat("{", kDeep) + "1" + repeat("}", kDeep), "nesting too deep"},
                      Deep{"unary_minus", repeat("-", kDeep) + "1", "nesting too deep"},
                      Deep{"closures", repeat("|| ", kDeep) + "1", "nesting too deep"},
                      Deep{"try", "x" + repeat("?", kDeep), "nesting too deep"},
                      Deep{"method_chain", "x" + repeat(".f()?", kDeep), "nesting too deep"},
                      Deep{"sum", "1" + repeat(" + 1", kDeep), "nesting too deep"},
                      Deep{"parse_macros", repeat("parse_a!(", 200) + "1" + repeat(")", 200), "nesting too deep"}),
    [](const ::testing::TestParamInfo<Deep>& info) { return std::string(info.param.name); });

// A tree as deep as its input is long: a group in a group … 100,000 times.
Node deep_groups(size_t depth) {
  Node root = Node::group(Delimiter::Parenthesis);
  Node* at = &root;
  for (size_t i = 1; i < depth; ++i) {
    at->push(Node::group(Delimiter::Parenthesis));
    at = &at->kids.back();
  }
  at->push(Token::ident("x"));
  return root;
}

TEST(Limits, DeepTreesCopyPrintAndDestroy) {
  const Node tree = deep_groups(kDeep);
  Node copy = tree;
  const TokenBuffer printed = syntax::print(copy);
  EXPECT_EQ(printed.size(), 2 * kDeep + 1);
  EXPECT_TRUE(syntax::same_tokens(printed, syntax::print(tree), true));
  copy = deep_groups(3);
  EXPECT_EQ(syntax::print(copy).size(), 7u);
}

TEST(Limits, VisitorStopsBelowItsDepthAndSaysWhere) {
  Node tree = deep_groups(kDeep);
  syntax::VisitMut walker;
  walker.visit(tree);
  EXPECT_TRUE(walker.too_deep().has_value());

  Node shallow = deep_groups(syntax::kMaxVisitDepth);
  syntax::VisitMut other;
  other.visit(shallow);
  EXPECT_FALSE(other.too_deep().has_value());
}

// Macro bodies are token trees that no reader looks into: as deep as the
// compiler hands them over, they are carried through unchanged.
TEST(Limits, DeepTokenTreesInMacroBodiesAreCarried) {
  const std::string body = "m!{" + repeat("(", kDeep) + repeat(")", kDeep) + "}; Ok(1)";
  const TokenBuffer out = expand_fn(body);
  EXPECT_TRUE(errors(out).empty());
  EXPECT_GT(out.size(), 2 * kDeep);
}

}  // namespace
}  // namespace gulm::expand
