// Child lists and interned texts: the storage under every syntax tree.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "syntax/read/grammar.h"
#include "syntax/tree/node.h"
#include "testing.h"

namespace gulm::syntax {
namespace {

Node leaf(std::string_view name) { return Node::leaf(Token::ident(name)); }

// The children's identifiers, blank-separated.
std::string names(const NodeList& l) {
  std::string out;
  for (const Node& n : l) {
    if (!out.empty()) out += ' ';
    out += n.tok.text.view();
  }
  return out;
}

NodeList list_of(std::initializer_list<std::string_view> words) {
  NodeList l;
  for (std::string_view w : words) l.push_back(leaf(w));
  return l;
}

TEST(NodeList, EditsKeepOrderAcrossGrowth) {
  NodeList l = list_of({"a", "b"});
  // A full block, and the new child a copy of one already in it.
  l.push_back(l[0]);
  EXPECT_EQ(names(l), "a b a");

  l.insert(l.begin() + 1, leaf("x"));
  EXPECT_EQ(names(l), "a x b a");
  l.insert(l.end(), list_of({"p", "q", "r"}));
  EXPECT_EQ(names(l), "a x b a p q r");
  const NodeList source = list_of({"s", "t"});
  l.insert(l.begin(), source.begin(), source.end());
  EXPECT_EQ(names(l), "s t a x b a p q r");
  EXPECT_EQ(names(source), "s t");

  l.erase(l.begin() + 2, l.begin() + 5);
  EXPECT_EQ(names(l), "s t a p q r");
  l.erase(l.begin());
  l.pop_back();
  EXPECT_EQ(names(l), "t a p q");

  NodeList many;
  for (int i = 0; i < 1000; ++i) many.push_back(leaf("n" + std::to_string(i)));
  ASSERT_EQ(many.size(), 1000u);
  EXPECT_EQ(many[0].tok.text, "n0");
  EXPECT_EQ(many[517].tok.text, "n517");
  EXPECT_EQ(many.back().tok.text, "n999");
  many.clear();
  EXPECT_TRUE(many.empty());
}

TEST(NodeList, CopiesAreIndependentTrees) {
  SourceMap map;
  const TokenBuffer toks = lex_or_die("fn f(x: u8) -> u8 { g(x)? + 1 }", map);
  Result<Node> item = parse_item_all(toks);
  ASSERT_TRUE(item.ok()) << item.error().message();
  Node copy = *item;
  // Rename every `x` in the copy.
  std::vector<Node*> todo{&copy};
  while (!todo.empty()) {
    Node* n = todo.back();
    todo.pop_back();
    if (n->is_leaf() && n->tok.is_ident("x")) n->tok.text = "y";
    for (Node& k : n->kids) todo.push_back(&k);
  }
  EXPECT_EQ(node_text(copy), "fn f ( y : u8 ) -> u8 { g ( y ) ? + 1 }");
  EXPECT_EQ(node_text(*item), "fn f ( x : u8 ) -> u8 { g ( x ) ? + 1 }");
  EXPECT_TRUE(same_tokens(print(*item), toks, true));
}

TEST(Text, InterningAndKeywords) {
  const std::string name = "some_name";
  const Text a(name);
  const Text b(std::string_view("some_name"));
  EXPECT_EQ(a.data(), b.data());  // one storage per thread
  EXPECT_EQ(a, b);
  EXPECT_EQ(Text(), Text(std::string_view()));
  EXPECT_TRUE(Text().empty());

  EXPECT_TRUE(Text(std::string_view("match")).is_keyword());
  EXPECT_TRUE(Text(std::string_view("_")).is_keyword());
  EXPECT_FALSE(Text(std::string_view("matches")).is_keyword());
  EXPECT_FALSE(Text(std::string_view("r#match")).is_keyword());
  EXPECT_FALSE(Text(std::string_view("union")).is_keyword());

  // Keywords that begin or join a construct, against those that stand for a
  // value or a path, are only reserved, or are no keywords at all.
  const struct {
    std::string_view word;
    bool keyword, syntax;
  } words[] = {
      {"fn", true, true},        {"as", true, true},    {"continue", true, true}, {"crate", true, true},
      {"self", true, false},     {"Self", true, false}, {"true", true, false},    {"_", true, false},
      {"abstract", true, false}, {"try", true, false},  {"union", false, false},  {"continues", false, false},
  };
  for (const auto& w : words) {
    EXPECT_EQ(is_keyword(w.word), w.keyword) << w.word;
    EXPECT_EQ(is_syntax_keyword(w.word), w.syntax) << w.word;
  }

  // Texts longer than a storage chunk, and texts made on another thread,
  // read back whole.
  const std::string long_text(100000, 'z');
  const Text big(long_text);
  EXPECT_EQ(big.size(), long_text.size());
  EXPECT_EQ(big, std::string_view(long_text));
  Text other;
  std::thread([&other] { other = std::string_view("some_name"); }).join();
  EXPECT_EQ(other, a);
  EXPECT_EQ(other.view(), "some_name");
}

}  // namespace
}  // namespace gulm::syntax
