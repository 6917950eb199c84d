// The quasi-quoting builder: what its template check refuses, what a
// template makes, and the closings it can only check while building.
#include "syntax/quote/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/check.h"
#include "base/scope.h"
#include "testing.h"

namespace gulm::syntax {
namespace {

TEST(QuoteTemplate, FaultNamesWhatIsWrong) {
  struct Case {
    const char* tmpl;
    size_t args;
    const char* fault;  // null: a good template
  };
  const Case cases[] = {
      {"if $0 { $1 } else { $0 }", 2, nullptr},
      // Groups left open, and closings of groups opened before, are the
      // builder's to check.
      {"} ) ( & x , $0 ) ; match y {", 1, nullptr},
      {"$10 $9 $8 $7 $6 $5 $4 $3 $2 $1 $0", 11, nullptr},
      {"$0 $1", 1, "a hole with no argument"},
      {"$0 $2", 3, "an argument that no hole uses"},
      {"a", 1, "an argument that no hole uses"},
      // `$10` is hole ten, not hole one and a `0`.
      {"$10", 2, "a hole with no argument"},
      {"$ 0", 1, "a `$` that is not a hole"},
      {"$x", 0, "a `$` that is not a hole"},
      {"$0x", 1, "a `$` that is not a hole"},
      {"( a ]", 0, "a closing delimiter that does not match the group"},
      {"{ ( } )", 0, "a closing delimiter that does not match the group"},
      {"} { ) }", 0, "a closing delimiter that does not match the group"},
      // The template splits at blanks, so a string literal is one word.
      {"f ( \"a\" , \"\\\"\" , \"\\\\\" )", 0, nullptr},
      {"f ( \"a b\" )", 0, "a string literal that is not one word"},
      {"\"a\\\"", 0, "a string literal that is not one word"},
      {"\"a\"b\"", 0, "a string literal that is not one word"},
      {"b\"x\"", 0, "a string literal that is not one word"},
  };
  for (const Case& c : cases) {
    const char* got = quote_template::fault(c.tmpl, c.args);
    if (c.fault == nullptr) {
      EXPECT_EQ(got, nullptr) << c.tmpl << ": " << got;
    } else {
      EXPECT_STREQ(got, c.fault) << c.tmpl;
    }
  }
}

TEST(QuoteTemplate, HolesTakeTheirArguments) {
  SourceMap map;
  const TokenBuffer sum = lex_or_die("a + b", map);
  const Token x = Token::ident("x");
  Quote q;
  q.code<"if $1 { $0 } else { ( $1 ) :: y ..= $2 }">(sum, x, static_cast<const Node*>(nullptr));
  EXPECT_TRUE(same_tokens(q.take(), lex_or_die("if x { a + b } else { ( x ) :: y ..= }", map), false));
}

TEST(QuoteTemplate, GroupsSpanTemplates) {
  SourceMap map;
  Quote q;
  q.code<"if a { b } else {">();
  q.code<"if c { d } else {">();
  q.code<"e } }">();
  EXPECT_TRUE(same_tokens(q.take(), lex_or_die("if a { b } else { if c { d } else { e } }", map), false));
}

// A builder that closes groups wrongly fails a check, which the entry turns
// into the host's panic, instead of making tokens that no reader takes.
TEST(QuoteTemplate, ClosingsAreChecked) {
  struct Case {
    void (*build)(Quote&);
    const char* message;
  };
  const Case cases[] = {
      {[](Quote& q) { q.code<"a }">(); }, "no group open"},
      {[](Quote& q) {
         q.code<"( a">();
         q.code<"]">();
       },
       "does not match the group"},
      {[](Quote& q) {
         q.code<"{ a">();
         q.take();
       },
       "a group left open"},
  };
  for (const Case& c : cases) {
    std::string what = "no failure";
    try {
      Quote q;
      c.build(q);
    } catch (const CheckFailure& f) {
      what = f.what();
    }
    EXPECT_NE(what.find(c.message), std::string::npos) << what;
  }
}

// Expansions run on threads of their own, each in its scope; the tables
// of the templates are shared by all of them.
TEST(QuoteTemplate, SameTokensOnEveryThread) {
  const auto expand = [] {
    Scope scope;
    const Token input = Token::ident("input");
    Quote q;
    q.code<"{ let ___preserve_error = $0 . emit_error ; $0 . emit_error = false ; $1 }">(input, input);
    return to_string(q.take());
  };
  const std::string here = expand();
  SourceMap map;
  ASSERT_EQ(here, to_string(lex_or_die(
                      "{ let ___preserve_error = input . emit_error ; input . emit_error = false ; input }", map)));
  std::vector<std::string> got(8);
  std::vector<std::thread> threads;
  for (std::string& g : got) {
    threads.emplace_back([&g, &expand, &here] {
      for (int i = 0; i < 200 && (g.empty() || g == here); ++i) g = expand();
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& g : got) EXPECT_EQ(g, here);
}

}  // namespace
}  // namespace gulm::syntax
