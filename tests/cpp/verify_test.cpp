// Checking trees against the layouts of their kinds, and the invariant
// checks of the core.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/check.h"
#include "syntax/read/grammar.h"
#include "syntax/tree/verify.h"
#include "testing.h"

namespace gulm::syntax {
namespace {

// Not an ASSERT, since those need a void function: a read failure marks the test failed and hands
// back a bare File node, so the caller runs on.
Node parse_item_or_die(std::string_view src) {
  SourceMap map;
  Result<Node> r = parse_item_all(lex_or_die(src, map));
  if (!r.ok()) {
    ADD_FAILURE() << "cannot read `" << src << "`: " << r.error().message();
    return Node(NodeKind::File);
  }
  return std::move(r).value();
}

// The first node of `kind` under `n`, depth first.
Node* find(Node& n, NodeKind kind) {
  if (n.kind == kind) return &n;
  for (Node& k : n.kids) {
    // The result points into the tree, so it holds only while the child lists above it stay
    // unchanged.
    if (Node* f = find(k, kind)) return f;
  }
  return nullptr;
}

TEST(Verify, AcceptsWhatTheReadersBuild) {
  for (const char* src : {
           "fn f<'a, T: Clone + 'a>(&self, x: &'a mut T, _: u8) -> Option<T> where T: Default { x?.g::<u8>() }",
           "impl<T> !Send for S<T> {}",
           "struct S(pub u8, #[a] String);",
           "enum E { A = 1, B { x: u8 }, C(u8), }",
           "fn f() { let Some(x @ 1..=2) = y else { return }; match z { A | B if c => {}, _ => (), } }",
           "mod m { use a::{b, c as d}; macro_rules! m { () => {} } }",
           // Found by the fuzzer: the readers take a visibility before an
           // item macro (the compiler reports it later), and so must the layout.
           "pub m! { #![allow(x)] use s::*; }",
       }) {
    const Node item = parse_item_or_die(src);
    EXPECT_EQ(verify(item), "") << src;
  }
}

// A tree that the readers built, broken by hand: `verify` names the node,
// with its path, and what is wrong with it.
struct Broken {
  const char* src;
  // Edits the item in place. The breakers dereference what `find` returns, so `src` must contain
  // the kind they look for.
  std::function<void(Node&)> breaker;
  // Matched as a substring, so it may start partway down the path and stop before the report's
  // end.
  const char* message;  // expected within the report
};

TEST(Verify, ReportsTheBrokenNodeWithItsPath) {
  const Broken cases[] = {
      {"fn f() { x? }",
       [](Node& item) {
         Node& t = *find(item, NodeKind::ExprTry);
         t.kids.pop_back();  // the `?`
       },
       "ItemFn > Block#1 > G{#0 > StmtExpr#0 > ExprTry#0: the children [ExprPath] do not match"},
      {"fn f(a: u8) {}",
       [](Node& item) {
         Node& sig = *find(item, NodeKind::Signature);
         for (Node& k : sig.kids) {
           if (k.is_group()) k.tok.delim = Delimiter::Bracket;
         }
       },
       "ItemFn > Signature#0: the children [`fn` `f` G[] do not match"},
      {"fn f() { g(x) }", [](Node& item) { find(item, NodeKind::PathSegment)->kids.front().push(Token::ident("y")); },
       "PathSegment#0 > `g`#0: a leaf with children"},
      {"fn f() { g(x) }", [](Node& item) { find(item, NodeKind::ExprCall)->kids.back().tok = Token::ident("y"); },
       "ExprCall#0 > G(#1: a group without its Open token"},
      {"fn f() -> u8 { 1 }", [](Node& item) { *find(item, NodeKind::TypePath) = Node(NodeKind::ExprInfer); },
       "Signature#0: the children [`fn` `f` G( `-` `>` ExprInfer] do not match"},
  };
  for (const Broken& c : cases) {
    Node item = parse_item_or_die(c.src);
    ASSERT_EQ(verify(item), "") << c.src;
    c.breaker(item);
    const std::string report = verify(item);
    EXPECT_NE(report.find(c.message), std::string::npos) << c.src << "\n  got: " << report;
    EXPECT_THROW(verify_or_throw(item), CheckFailure) << c.src;
  }
}

TEST(Verify, GoesAnyDepth) {
  // `x???…` built directly: a tree as deep as it is long.
  Node item = parse_item_or_die("fn f() { x }");
  Node expr = std::move(*find(item, NodeKind::ExprPath));
  // Each turn moves the chain so far into a new node as child 0, with `?` as child 1. Nothing is
  // copied, and the result is 200000 levels deep, where a check with a call per level could
  // exhaust the stack.
  for (int i = 0; i < 200000; ++i) {
    Node t(NodeKind::ExprTry);
    t.push(std::move(expr));
    t.push(Token::punct('?'));
    expr = std::move(t);
  }
  EXPECT_EQ(verify(expr), "");
  // Walks down in a loop because `find` recurses, and would stop at the outermost ExprTry anyway.
  Node* inner = &expr;
  while (inner->kids.front().kind == NodeKind::ExprTry) inner = &inner->kids.front();
  inner->kids.pop_back();
  const std::string report = verify(expr);
  // The fault is at the bottom, so the end of the report tells most. The size test keeps the
  // subtraction from wrapping when the report is under 200 characters.
  EXPECT_NE(report.find("ExprTry#0: the children [ExprPath] do not match"), std::string::npos)
      << report.substr(report.size() > 200 ? report.size() - 200 : 0);
}

// The tests run with tree checks on: `check_tree` then verifies a tree, or
// each tree of a list, and with them off it lets any tree through.
TEST(Verify, CheckTreeFollowsTheSwitch) {
  Node bad(NodeKind::ExprTry);  // no operand, no `?`
  NodeList list;
  list.push_back(Node(NodeKind::File));
  list.push_back(bad);
  try {
    check_tree(bad);
    ADD_FAILURE() << "a tree that fails its layout passed check_tree";
  } catch (const CheckFailure& f) {
    EXPECT_EQ(std::string(f.what()).rfind("verify: ExprTry: the children [] do not match", 0), 0u) << f.what();
  }
  EXPECT_THROW(check_tree(list), CheckFailure);
  set_tree_checks(false);
  EXPECT_NO_THROW(check_tree(bad));
  EXPECT_NO_THROW(check_tree(list));
  set_tree_checks(true);
  EXPECT_THROW(check_tree(list), CheckFailure);
}

TEST(Check, FailureNamesThePlaceAndTheCondition) {
  const int answer = 41;
  try {
    GULM_CHECK(answer == 42, "the answer");
    // Reached only if the check above did not throw.
    FAIL() << "a false condition passed";
  } catch (const CheckFailure& f) {
    const std::string what = f.what();
    // Stops at the colon, so the test does not depend on which line the check stands on.
    EXPECT_NE(what.find("verify_test.cpp:"), std::string::npos) << what;
    EXPECT_NE(what.find("`answer == 42` does not hold: the answer"), std::string::npos) << what;
  }
  EXPECT_NO_THROW(GULM_CHECK(answer == 41, "the answer"));
}

TEST(Check, ChildListEditsStayInTheList) {
  NodeList empty;
  EXPECT_THROW(empty.pop_back(), CheckFailure);
  NodeList other;
  other.push_back(Node::leaf(Token::ident("x")));
  // The range is valid in itself but belongs to another list.
  EXPECT_THROW(empty.erase(other.begin(), other.end()), CheckFailure);
  NodeList two;
  two.push_back(Node::leaf(Token::ident("a")));
  two.push_back(Node::leaf(Token::ident("b")));
  // Both iterators belong to the list, but the range runs backwards.
  EXPECT_THROW(two.erase(two.end(), two.begin()), CheckFailure);
  // The refused erase must leave both elements in place.
  EXPECT_EQ(two.size(), 2u);
}

}  // namespace
}  // namespace gulm::syntax
