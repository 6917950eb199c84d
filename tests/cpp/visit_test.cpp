// The default traversal reaches every expression of a function item, and
// nothing inside macro bodies or attribute token lists.
#include "syntax/tree/visit.h"

#include <gtest/gtest.h>

#include <string>

#include "syntax/read/grammar.h"
#include "syntax/views/views.h"
#include "testing.h"

namespace gulm::syntax {
namespace {

// Counts `?` expressions, macro invocations and calls.
class Counter : public VisitMut {
 public:
  int tries = 0;
  int macros = 0;
  int calls = 0;
  std::string macro_names;

  void visit_ExprTry(Node& n) override {
    ++tries;
    visit_children(n);
  }
  void visit_ExprCall(Node& n) override {
    ++calls;
    visit_children(n);
  }
  void visit_Macro(Node& n) override {
    ++macros;
    macro_names += std::string(last_segment(Macro(n))) + " ";
  }
};

Node parse_item_or_die(const char* src) {
  SourceMap map;
  Result<Node> r = parse_item_all(lex_or_die(src, map));
  if (!r.ok()) {
    ADD_FAILURE() << r.error().message() << " at " << map.at(r.error().span());
    return Node();
  }
  return std::move(r).value();
}

// A `?` in each position the traversal must reach, and some inside macro
// bodies and attribute token lists that it must not. The number at the end
// of each line is the hand count of the `?` that the line's reached
// positions hold.
constexpr const char* kFixture = R"(
#[doc = a()?]                                              // 1
#[cfg(not(b()?))]                                          // 0: token list
fn outer<T: Tr<{ c()? }>, const N: usize = { d()? }>(      // 2
    p: [u8; e()?],                                         // 1
    (q, r): (u8, [u8; f()?]),                              // 1
) -> [u8; g()?]                                            // 1
where
    [u8; h()?]: Sized,                                     // 1
{
    let x = i()?;                                          // 1
    let Some(y) = j()? else { k()?; return; };             // 2
    let z: [u8; l()?] = m()?;                              // 2
    n()?;                                                  // 1
    let c = |v: [u8; o()?]| p2(v)?;                        // 2
    let a = async move { q2()? };                          // 1
    unsafe { r2()? };                                      // 1
    const { s2()? };                                       // 1
    'l: loop { t2()?; break 'l u2()?; }                    // 2
    while v2()? { w2()?; }                                 // 2
    for s in x2()? { y2()?; }                              // 2
    if z2()? { a3()? } else if b3()? { c3()? } else { d3()? }  // 5
    match e3()? { P if f3()? => g3()?, Q(R { s: _ }) => {} }   // 3
    if let Some(q) = h3()? && i3()? {}                     // 2
    fn nested(a: [u8; j3()?]) { k3()?; }                   // 2
    impl T { fn m(&self) -> [u8; l3()?] { m3()? } }        // 2
    trait Tr2 { fn d() { n3()?; } const C: u8 = o3()?; }   // 2
    const K: u8 = p3()?;                                   // 1
    static S: u8 = q3()?;                                  // 1
    mod inner { fn f() { r3()?; } }                        // 1
    enum E { A = s3()?, B(#[doc = t3()?] u8) }             // 2
    struct St { f: [u8; u3()?] }                           // 1
    type Ty = [u8; v3()?];                                 // 1
    vec![w3()?];                                           // 0
    format!("{}", x3()?);                                  // 0
    assert!(y3()?);                                        // 0
    let _: m![z3()?] = ();                                 // 0
    (a4()?, b4()?);                                        // 2
    c4()??;                                                // 2
    x.method(d4()?)?;                                      // 2
    [e4()?; 3];                                            // 1
    St { f: f4()?, ..g4()? };                              // 2
    -h4()? as u8;                                          // 1
    &i4()?[j4()?..k4()?];                                  // 3
    #[attr = l4()?] m4()?;                                 // 2
    return n4()?;                                          // 1
}
)";

// The sum of the hand counts at the ends of the fixture's lines.
int hand_count(const std::string& src) {
  int sum = 0;
  size_t pos = 0;
  while ((pos = src.find("// ", pos)) != std::string::npos) {
    pos += 3;
    sum += std::stoi(src.substr(pos));
  }
  return sum;
}

TEST(Visit, ReachesEveryPositionButMacroBodies) {
  Node item = parse_item_or_die(kFixture);
  ASSERT_EQ(item.kind, NodeKind::ItemFn);
  Counter c;
  c.visit(item);
  EXPECT_EQ(hand_count(kFixture), 63);
  EXPECT_EQ(c.tries, hand_count(kFixture));
}

TEST(Visit, MacrosInEveryPosition) {
  Node item = parse_item_or_die(R"(
    fn f(p: ty!()) -> ty2!() {
      stmt!();
      let pat!() = expr!();
      fn nested() { inner!{} }
      impl S { in_impl!(); }
      trait T { in_trait!(); }
      extern "C" { in_extern!(); }
      outer!(not_visited!());
    }
  )");
  Counter c;
  c.visit(item);
  EXPECT_EQ(c.macro_names, "ty ty2 stmt pat expr inner in_impl in_trait in_extern outer ");
}

// Calls are reached in source order: callees and receivers before
// arguments, outer calls before the calls inside them.
TEST(Visit, CallsInSourceOrder) {
  class Order : public VisitMut {
   public:
    std::string order;
    void visit_ExprCall(Node& n) override {
      Node& callee = ExprCall(n).callee();
      order += node_text(callee) + " ";
      visit_children(n);
    }
  };
  Node item = parse_item_or_die("fn f() { a(b(c), d)(e()).m(g()); h(|| i()) }");
  Order r;
  r.visit(item);
  EXPECT_EQ(r.order, "a ( b ( c ) , d ) a b e g h i ");
}

// A kind's hook takes its nodes from the family's hook, which takes the
// family's other kinds; the kinds of no family go to visit_other, but for
// Blocks (traversed) and Macros (left alone).
TEST(Visit, KindHooksBeforeFamilyHooks) {
  class Kinds : public VisitMut {
   public:
    std::string exprs;
    std::string others;
    void visit_ExprField(Node& n) override {
      exprs += "field ";
      visit_children(n);
    }
    void visit_expr(Node& n) override {
      exprs += std::string(kind_name(n.kind)) + " ";
      visit_children(n);
    }
    void visit_other(Node& n) override {
      others += std::string(kind_name(n.kind)) + " ";
      visit_children(n);
    }
  };
  Node item = parse_item_or_die("fn f() { a.b; c(d); m!(e) }");
  Kinds k;
  k.visit(item);
  EXPECT_EQ(k.exprs, "field ExprPath ExprCall ExprPath ExprPath ExprMacro ");
  // (The groups of the parameters, the block and the arguments are nodes
  // of no family too; the macro's path is not reached.)
  EXPECT_EQ(k.others, "Signature Group Group Path PathSegment Path PathSegment Group Path PathSegment ");
}

}  // namespace
}  // namespace gulm::syntax
