// Fragments of `macro_rules!` macros: the compiler hands `$p:path`,
// `$t:ty`, `$e:expr` … over inside invisible groups, which stand for what
// they hold wherever that can stand.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "expand/entry.h"
#include "syntax/read/grammar.h"
#include "testing.h"

namespace gulm::expand {
namespace {

using syntax::Delimiter;
using syntax::SourceMap;
using syntax::Token;
using syntax::TokenBuffer;

// Lexes `src`, in which `⟦` and `⟧` (each written alone between blanks)
// open and close an invisible group.
TokenBuffer lex_fragments(std::string src, SourceMap& map) {
  std::string plain;
  size_t at = 0;
  while (at < src.size()) {
    if (src.compare(at, 3, "⟦") == 0 || src.compare(at, 3, "⟧") == 0) {
      plain += src.compare(at, 3, "⟦") == 0 ? " __open__ " : " __close__ ";
      at += 3;
    } else {
      plain += src[at++];
    }
  }
  TokenBuffer lexed = syntax::lex_or_die(plain, map);
  TokenBuffer out;
  for (const Token& t : lexed.tokens()) {
    if (t.is_ident("__open__")) {
      out.push(Token::open(Delimiter::None, t.span, t.span, t.span));
    } else if (t.is_ident("__close__")) {
      out.push(Token::close(Delimiter::None, t.span));
    } else {
      out.push(t);
    }
  }
  EXPECT_TRUE(out.link());
  return out;
}

bool has_error(const TokenBuffer& out) {
  for (const Token& t : out.tokens())
    if (t.is_ident("compile_error")) return true;
  return false;
}

TEST(Fragments, PathFragmentIsTheCalleeOfACallPattern) {
  SourceMap map;
  TokenBuffer body = lex_fragments(
      "[____parse_parser_info; input; ____parse_parse_marker; Result<u8, I>] a@ ⟦ gulm::alpha ⟧ () => a, _ => 0", map);
  const TokenBuffer out = switch_entry(std::move(body));
  ASSERT_FALSE(has_error(out)) << syntax::to_string(out);
  // The fragment is called with the input, and stays a group of its own.
  EXPECT_NE(syntax::to_string(out).find("gulm :: alpha ( input )"), std::string::npos) << syntax::to_string(out);
  size_t invisible = 0;
  for (const Token& t : out.tokens()) invisible += t.is_open(Delimiter::None);
  EXPECT_EQ(invisible, 1u);
}

TEST(Fragments, TypeAndPatternFragmentsOfTheInputParameter) {
  for (const char* item : {"fn f(input: ⟦ &mut Gulm<&str> ⟧) -> Result<u8> { Ok(digit()?) }",
                           "fn f(⟦ input ⟧: &mut Gulm<&str>) -> Result<u8> { Ok(digit()?) }",
                           "fn f(⟦ input ⟧: ⟦ ⟦ &mut Gulm<&str> ⟧ ⟧) -> Result<u8> { Ok(digit()?) }"}) {
    SourceMap map;
    const TokenBuffer out = parser_entry(TokenBuffer(), lex_fragments(item, map));
    ASSERT_FALSE(has_error(out)) << item << "\n" << syntax::to_string(out);
    EXPECT_NE(syntax::to_string(out).find("digit ( input )"), std::string::npos) << item;
  }
  // A fragment that is no reference is still refused.
  SourceMap map;
  const TokenBuffer out =
      parser_entry(TokenBuffer(), lex_fragments("fn f(input: ⟦ Gulm<&str> ⟧) -> Result<u8> { Ok(1) }", map));
  EXPECT_NE(syntax::to_string(out).find("invalid type for parser input"), std::string::npos);
}

}  // namespace
}  // namespace gulm::expand
