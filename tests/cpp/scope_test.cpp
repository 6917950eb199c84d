// Scopes: where texts live and when they go.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "syntax/node.h"
#include "syntax/scope.h"
#include "testing.h"

namespace gulm::syntax {
namespace {

TEST(Scope, TextsBelongToTheInnermostScope) {
  EXPECT_EQ(Scope::current(), nullptr);
  EXPECT_EQ(Scope::current_serial(), 0u);
  const Text outside(std::string_view("kept_name"));
  Scope outer;
  EXPECT_EQ(Scope::current(), &outer);
  EXPECT_EQ(outer.text_bytes(), 0u);
  const Text a(std::string_view("outer_name"));
  EXPECT_GT(outer.text_bytes(), 0u);
  const uint64_t outer_serial = Scope::current_serial();
  {
    Scope inner;
    EXPECT_EQ(Scope::current(), &inner);
    EXPECT_NE(Scope::current_serial(), outer_serial);
    const Text b(std::string_view("outer_name"));
    // Equal texts of two scopes: two copies, still equal.
    EXPECT_NE(b.data(), a.data());
    EXPECT_EQ(b, a);
    const size_t outer_bytes = outer.text_bytes();
    const Text c(std::string_view("inner_name"));
    EXPECT_EQ(outer.text_bytes(), outer_bytes);
  }
  EXPECT_EQ(Scope::current(), &outer);
  EXPECT_EQ(Scope::current_serial(), outer_serial);
  // The outer scope's texts outlive the inner one, and a text made outside
  // every scope outlives them all.
  EXPECT_EQ(a.view(), "outer_name");
  EXPECT_EQ(Text(std::string_view("outer_name")).data(), a.data());
  EXPECT_EQ(outside.view(), "kept_name");
  EXPECT_NE(Text(std::string_view("kept_name")).data(), outside.data());
}

TEST(Scope, SerialsAreNeverReused) {
  uint64_t first;
  {
    Scope s;
    first = Scope::current_serial();
  }
  Scope again;
  EXPECT_NE(Scope::current_serial(), first);
  EXPECT_NE(Scope::current_serial(), 0u);
}

TEST(Scope, LexedTextsComeFromTheScopeOfTheLexing) {
  // The lexer keeps a cache of texts from one input to the next; a text of
  // a scope that has ended must not come out of it.
  SourceMap map;
  {
    Scope first;
    EXPECT_EQ(lex_or_die("cached_word", map)[0].text, "cached_word");
  }
  Scope second;
  // Another text first, so that the second scope's storage does not start
  // like the first one's did.
  const Text other(std::string_view("a_different_word"));
  const TokenBuffer toks = lex_or_die("cached_word", map);
  ASSERT_EQ(toks.size(), 1u);
  EXPECT_EQ(toks[0].text, "cached_word");
  EXPECT_EQ(toks[0].text.data(), Text(std::string_view("cached_word")).data());
  EXPECT_NE(other.data(), toks[0].text.data());
}

TEST(Scope, TreesFromOutsideMayBeEditedInside) {
  // Lists made outside every scope grow, shrink and copy inside one; their
  // blocks are not the scope's.
  NodeList kept;
  for (int i = 0; i < 3; ++i) kept.push_back(Node::leaf(Token::punct(',')));
  {
    Scope s;
    for (int i = 0; i < 9; ++i) kept.push_back(Node::leaf(Token::punct(';')));
    kept.erase(kept.begin(), kept.begin() + 2);
    NodeList copy = kept;
    EXPECT_EQ(copy.size(), 10u);
  }
  ASSERT_EQ(kept.size(), 10u);
  EXPECT_TRUE(kept[0].is_punct(','));
  EXPECT_TRUE(kept[9].is_punct(';'));
  kept.push_back(Node::leaf(Token::punct('.')));
  EXPECT_TRUE(kept.back().is_punct('.'));
}

TEST(ScopeDeathTest, ATreeKeptAfterItsScopeAborts) {
  EXPECT_DEATH(
      {
        NodeList kept;
        Scope s;
        kept.push_back(Node::leaf(Token::punct(';')));
        kept.push_back(Node::leaf(Token::punct(';')));
        // `s` ends first, with the list still there.
      },
      "a syntax tree outlived");
}

TEST(ScopeDeathTest, EndingOutOfOrderAborts) {
  EXPECT_DEATH(
      {
        auto outer = std::make_unique<Scope>();
        Scope inner;
        outer.reset();
      },
      "ended before the scopes opened inside it");
}

#if defined(__SANITIZE_ADDRESS__)
TEST(ScopeDeathTest, ATokenKeptAfterItsScopeIsCaught) {
  EXPECT_DEATH(
      {
        Token kept;
        {
          Scope s;
          kept = Token::ident("short_lived");
        }
        std::string copy = kept.text.str();
      },
      "use-after-poison|heap-use-after-free");
}
#endif

}  // namespace
}  // namespace gulm::syntax
