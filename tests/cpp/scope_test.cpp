// Scopes: where texts live and when they go.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "base/check.h"
#include "syntax/tree/node.h"
#include "base/scope.h"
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

// The message of the CheckFailure that `f` throws; empty when it throws
// none.
template <class F>
std::string check_failure(F f) {
  try {
    f();
  } catch (const CheckFailure& e) {
    return e.what();
  }
  return "";
}

TEST(Scope, ATreeKeptAfterItsScopeFailsACheck) {
  NodeList kept;
  auto* s = new Scope;
  kept.push_back(Node::leaf(Token::ident("kept_word")));
  kept.push_back(Node::leaf(Token::punct(';')));
  EXPECT_NE(check_failure([&] { delete s; }).find("a syntax tree outlived the syntax::Scope"), std::string::npos);
  EXPECT_EQ(Scope::current(), nullptr);
  // The scope's blocks and texts were kept, not freed under the tree (the
  // sanitizer builds would report these reads and the list's release).
  EXPECT_EQ(kept[0].tok.text, "kept_word");
  for (int i = 0; i < 9; ++i) kept.push_back(Node::leaf(Token::punct(',')));
  EXPECT_TRUE(kept[10].is_punct(','));
}

TEST(Scope, EndingOutOfOrderFailsACheck) {
  auto* outer = new Scope;
  const Text word(std::string_view("outer_word"));
  auto* inner = new Scope;
  EXPECT_NE(check_failure([&] { delete outer; }).find("ended before the scopes opened inside it"), std::string::npos);
  // The inner scope stays open, now outside every scope, and the outer
  // one's texts stay.
  EXPECT_EQ(Scope::current(), inner);
  EXPECT_EQ(word.view(), "outer_word");
  delete inner;
  EXPECT_EQ(Scope::current(), nullptr);
}

TEST(Scope, AFaultWhileAnExceptionLeavesLetsItThrough) {
  // A second exception would end the process; the one on its way out is
  // the one reported.
  NodeList kept;
  EXPECT_THROW(
      {
        Scope s;
        kept.push_back(Node::leaf(Token::punct(';')));
        throw std::runtime_error("first");
      },
      std::runtime_error);
  EXPECT_EQ(Scope::current(), nullptr);
  EXPECT_TRUE(kept[0].is_punct(';'));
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
