// The helpers over all the children of a node (syntax/views/children.h).

#include <gtest/gtest.h>

#include <string>

#include "syntax/views/children.h"
#include "syntax/read/grammar.h"
#include "testing.h"

namespace gulm::syntax {
namespace {

// Prints the whole list into one buffer before taking its text, so that the result can be compared
// with the text of a single lexed string.
std::string text_of(const NodeList& l) {
  TokenBuffer out;
  for (const Node& n : l) print(n, out);
  return tokens_text(out);
}

TEST(Children, TakeInnerAttrsLeavesTheRestOfTheBlock) {
  struct Case {
    const char* block;
    const char* taken;
    const char* left;
  };
  const Case cases[] = {
      {"{ #![a] #![b(c)] #[d] x; y }", "#![a] #![b(c)]", "{ #[d] x; y }"},
      {"{ x }", "", "{ x }"},
      {"{ #![a] }", "#![a]", "{ }"},
  };
  for (const Case& c : cases) {
    SourceMap map;
    // Parsing needs a whole block, so each input keeps its braces.
    Result<Node> block = parse_block_all(lex_or_die(c.block, map));
    ASSERT_TRUE(block.ok()) << c.block;
    // Moved into a local that can be changed, because taking the attributes edits the block in
    // place.
    Node b = std::move(block).value();
    const NodeList taken = take_inner_attrs(b);
    // The expected text is lexed and rendered like the result, so blanks in the table do not
    // matter.
    EXPECT_EQ(text_of(taken), tokens_text(lex_or_die(c.taken, map))) << c.block;
    EXPECT_EQ(tokens_text(print(b)), tokens_text(lex_or_die(c.left, map))) << c.block;
  }
}

TEST(Children, TokenTreesNestGroupsAndPrintBack) {
  SourceMap map;
  const TokenBuffer buf = lex_or_die("a (b [c] d) , e", map);
  const Node root = token_trees(buf, NodeKind::Tokens);
  EXPECT_EQ(root.kind, NodeKind::Tokens);
  // Four children: `a`, the parenthesised group, `,` and `e`; what the group holds counts as its
  // own.
  ASSERT_EQ(children(root).size(), 4u);
  const Node& paren = children(root).begin()[1];
  ASSERT_TRUE(paren.is_group(Delimiter::Parenthesis));
  EXPECT_EQ(children(paren).size(), 3u);
  EXPECT_TRUE(last_child(root)->is_ident("e"));
  EXPECT_EQ(tokens_text(print_children(root)), tokens_text(buf));
  // A group's own delimiters are left out: `(b [c] d)` gives `b [c] d`.
  EXPECT_EQ(tokens_text(print_children(paren)), tokens_text(lex_or_die("b [c] d", map)));
}

TEST(Children, WithoutChildCopiesAndErases) {
  SourceMap map;
  const Node root = token_trees(lex_or_die("a b c", map), NodeKind::Tokens);
  // The child is named by reference to the node inside `root`, not by index.
  const Node copy = without_child(root, children(root).begin()[1]);
  EXPECT_EQ(tokens_text(print_children(copy)), "a c");
  EXPECT_EQ(tokens_text(print_children(root)), "a b c");
  const Node empty(NodeKind::Tokens);
  EXPECT_EQ(last_child(empty), nullptr);
}

}  // namespace
}  // namespace gulm::syntax
