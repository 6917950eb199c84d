// Expressions and statements beyond the cases of tests/grammar/: the
// accessors of calls, invisible groups and deep nesting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/read/grammar.h"
#include "syntax/views/views.h"
#include "syntax/tree/stream.h"
#include "grammar_print.h"
#include "testing.h"

namespace gulm::syntax {
namespace {

TEST(GrammarExpr, CallAccessors) {
  SourceMap map;
  Result<Node> r = parse_expr_all(lex_or_die("f(a, b)?", map));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->kind, NodeKind::ExprTry);
  // A reference into `r`, so that the insertion made through it shows when the whole expression is
  // printed.
  Node& call = ExprTry(*r).operand();
  ASSERT_EQ(call.kind, NodeKind::ExprCall);
  EXPECT_EQ(node_text(ExprCall(call).callee()), "f");
  EXPECT_EQ(node_text(ExprCall(call).args()), "( a , b )");

  Result<Node> x = parse_expr_all(lex_or_die("x", map));
  ASSERT_TRUE(x.ok());
  // A recognisable span for the inserted comma, so that the test can tell it from the commas
  // already there.
  const Span comma{77};
  call_insert_first_arg(call, *x, comma);
  EXPECT_EQ(node_text(*r), "f ( x , a , b ) ?");
  // The arguments' children include the commas: 0 is the new `x`, 1 the comma inserted after it.
  EXPECT_EQ(ExprCall(call).args().kids[1].tok.span, comma);

  Result<Node> empty = parse_expr_all(lex_or_die("#[a] g()", map));
  ASSERT_TRUE(empty.ok());
  ASSERT_EQ(empty->kind, NodeKind::ExprCall);
  EXPECT_EQ(node_text(ExprCall(*empty).callee()), "g");
  // With no arguments there is nothing to separate, so no comma is added. The attribute before the
  // callee must stay in front.
  call_insert_first_arg(*empty, *x, comma);
  EXPECT_EQ(node_text(*empty), "# [ a ] g ( x )");
}

TEST(GrammarExpr, InvisibleGroups) {
  // A `$e:expr` fragment holding `a + b`, then `* c`.
  SourceMap map;
  // Built by hand, since an invisible group has no spelling that could be lexed. Each `open_group`
  // gives the index that the matching `close_group` takes.
  TokenBuffer t;
  size_t g = t.open_group(Delimiter::None);
  t.append(lex_or_die("a + b", map));
  t.close_group(g);
  t.append(lex_or_die("* c", map));
  Result<Node> r = parse_expr_all(t);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // By precedence alone, `a + b * c` would multiply first. The group keeps `a + b` whole as the
  // left operand.
  EXPECT_EQ(ShapePrinter().run(*r), "(⟦(a+b)⟧*c)");
  EXPECT_EQ(r->kids[0].kind, NodeKind::ExprGroup);

  // In a block: an expression fragment goes on with `.f()`; a statement
  // fragment without its `;` is a group of statements.
  TokenBuffer b;
  // The brace stays open while the three fragments are added, and is closed last.
  size_t open = b.open_group(Delimiter::Brace);
  size_t e = b.open_group(Delimiter::None);
  b.append(lex_or_die("x", map));
  b.close_group(e);
  b.append(lex_or_die(".f();", map));
  size_t st = b.open_group(Delimiter::None);
  b.append(lex_or_die("let y = 1", map));
  b.close_group(st);
  b.append(lex_or_die("y;", map));
  // A `$vis:vis` fragment before an item.
  size_t vis = b.open_group(Delimiter::None);
  b.append(lex_or_die("pub", map));
  b.close_group(vis);
  b.append(lex_or_die("fn f() {}", map));
  b.close_group(open);
  Result<Node> blk = parse_block_all(b);
  ASSERT_TRUE(blk.ok()) << blk.error().message();
  // Each «» pair is one statement, so the block has four. The `y;` is separate from the fragment
  // before it even though that has no `;`.
  EXPECT_EQ(ShapePrinter().run(*blk), "{«⟦x⟧.f();»«⟦«let y=1»⟧»«y;»«⟦pub⟧fn f(){}»}");
  // The shape is a summary; comparing the printed tokens with the input also catches one that was
  // lost or added.
  EXPECT_TRUE(same_tokens(print(*blk), b, true));

  // `$b:block` fragments where blocks stand.
  TokenBuffer i = lex_or_die("if c", map);
  // Both branches are fragments, so the reader must find a block through the group after the
  // condition as well as after `else`.
  size_t then = i.open_group(Delimiter::None);
  i.append(lex_or_die("{ x }", map));
  i.close_group(then);
  i.append(lex_or_die("else", map));
  size_t other = i.open_group(Delimiter::None);
  i.append(lex_or_die("{ y }", map));
  i.close_group(other);
  Result<Node> if_expr = parse_expr_all(i);
  ASSERT_TRUE(if_expr.ok()) << if_expr.error().message();
  EXPECT_EQ(ShapePrinter().run(*if_expr), "if c⟦{«x»}⟧else⟦{«y»}⟧");
  EXPECT_TRUE(same_tokens(print(*if_expr), i, true));
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The caller owns the map, and one map serves many sources in turn.
Result<Node> parse_text(const std::string& src, SourceMap& map) { return parse_expr_all(lex_or_die(src, map)); }

TEST(GrammarExpr, DeepNesting) {
  SourceMap map;
  // As deep as rustc goes on its default stack: parses.
  EXPECT_TRUE(parse_text(repeat("(", 1200) + "x" + repeat(")", 1200), map).ok());
  // The accepted depth differs by construct: 800 levels are tried for blocks, 1200 for
  // parentheses.
  EXPECT_TRUE(parse_text(repeat("{", 800) + "x" + repeat("}", 800), map).ok());
  EXPECT_TRUE(parse_text(repeat("|| ", 1200) + "x", map).ok());
  EXPECT_TRUE(parse_text(repeat("& ", 3000) + "x", map).ok());
  EXPECT_TRUE(parse_text(repeat("! ", 5500) + "x", map).ok());
  // These chains lean left: each link holds everything before it as its operand, so 2000 links
  // make a tree 2000 levels deep.
  EXPECT_TRUE(parse_text("x" + repeat(".f(1)", 2000), map).ok());
  EXPECT_TRUE(parse_text("x" + repeat(" + x", 2000), map).ok());
  EXPECT_TRUE(parse_text("x" + repeat("?", 2000), map).ok());

  // Far deeper: an error, no crash.
  const std::string deep[] = {
      repeat("(", 10000) + "x" + repeat(")", 10000),
      repeat("{", 10000) + "x" + repeat("}", 10000),
      repeat("[", 10000) + "x" + repeat("]", 10000),
      repeat("- ", 10000) + "x",
      repeat("& ", 10000) + "x",
      repeat("a = ", 10000) + "x",
      repeat("|| ", 10000) + "x",
      repeat("return ", 10000),
      repeat(".. ", 10000) + "x",
      repeat("if x { 1 } else ", 10000) + "{ 2 }",
      repeat("f(", 10000) + repeat(")", 10000),
      repeat("x[", 10000) + repeat("]", 10000),
      repeat("S { a: ", 10000) + repeat("}", 10000),
  };
  for (const std::string& src : deep) {
    // Only the start of the source, as the inputs run to tens of thousands of characters.
    SCOPED_TRACE(src.substr(0, 20));
    Result<Node> r = parse_text(src, map);
    // Stops the test if an input parses, since the error is read next.
    ASSERT_FALSE(r.ok());
    // The exact message matters, as some inputs are malformed at their innermost level: the last
    // `x[` is closed with no index. The depth must be reported before that is reached.
    EXPECT_EQ(r.error().message(), "nesting too deep");
  }
}

}  // namespace
}  // namespace gulm::syntax
