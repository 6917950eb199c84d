// Expressions and statements: the tree shape (printed with a pair of
// parentheses around every operator node), the round trip of every token,
// errors with their places, and deep nesting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/grammar.h"
#include "syntax/views.h"
#include "syntax/stream.h"
#include "testing.h"

namespace gulm::syntax {
namespace {

// Whether `k` is printed inside `(` `)`: every operator node, and the
// expressions whose extent the operators' precedence decides.
bool wrapped(NodeKind k) {
  // The kinds that fall to the default print bare, so `yield a + b` gives `yield(a+b)` and
  // `continue 'a` stays as it is, while `return a + b` gives `(return(a+b))`. Moving a kind from
  // one side to the other changes the expected strings of the tables below.
  switch (k) {
    case NodeKind::ExprBinary:
    case NodeKind::ExprAssign:
    case NodeKind::ExprUnary:
    case NodeKind::ExprReference:
    case NodeKind::ExprCast:
    case NodeKind::ExprRange:
    case NodeKind::ExprTry:
    case NodeKind::ExprAwait:
    case NodeKind::ExprLet:
    case NodeKind::ExprClosure:
    case NodeKind::ExprReturn:
    case NodeKind::ExprBreak:
      return true;
    default:
      return false;
  }
}

// Prints the tree with no blanks except between two words, operator nodes
// in parentheses and every statement in « ».
class ShapePrinter {
 public:
  // Neither the text nor the word flag is cleared here, so one printer serves one tree; the tests
  // build a fresh one for each case.
  std::string run(const Node& n) {
    emit(n);
    return out_;
  }

 private:
  // Adds one piece of text, with a blank before it only when both it and the piece before are
  // words. That is why `a as u8` keeps its blanks while `a + b` becomes `a+b`. Punctuation,
  // delimiters and the marks for statements and operators come in with `word` false, and so they
  // also end a run of words.
  void atom(const std::string& text, bool word) {
    // The flag still describes the previous piece here; it may be overwritten only after this
    // test.
    if (word && last_word_) out_ += ' ';
    out_ += text;
    last_word_ = word;
  }
  void emit(const Node& n) {
    if (n.is_leaf()) {
      const Token& t = n.tok;
      if (t.is_punct()) {
        // A lifetime is two leaves, the quote and the name. The quote is passed as a word so that
        // it stands off from a word before it; then the flag is cleared so that the name follows
        // without a blank. `break 'a` thus prints as `break 'a`, neither `break'a` nor `break '
        // a`.
        atom(std::string(1, t.ch), t.ch == '\'');
        if (t.ch == '\'') last_word_ = false;
      } else {
        // Names, keywords and literals all count as words, which keeps the `1` apart from the
        // label in `(break 'a 1)`.
        atom(t.text.str(), true);
      }
      return;
    }
    // Delimiters from the source are printed as well as the operator marks. Doubled parentheses in
    // an expected shape are therefore no slip: `if (S {} == a) {}` gives `if((S{}==a)){}`, one
    // pair from the source group and one from the comparison.
    if (n.is_group()) {
      // Indexed by the numeric value of the delimiter, so the entries must stay in the order of
      // the enum: round, curly, square.
      static const char* kDelims[] = {"()", "{}", "[]", "⟦⟧"};
      // An invisible group takes its marks straight from the literals below. `⟦` and `⟧` are
      // several bytes long in UTF-8, so cutting one byte at position 0 or 1, as is done for the
      // ASCII pairs, would split them.
      const bool none = n.tok.delim == Delimiter::None;
      const std::string d = none ? "" : kDelims[static_cast<int>(n.tok.delim)];
      atom(none ? "⟦" : d.substr(0, 1), false);
      for (const Node& k : n.kids) emit(k);
      atom(none ? "⟧" : d.substr(1, 1), false);
      return;
    }
    // The statement mark is opened first and closed last, so it stays outside the parentheses
    // should both apply to one node. In the usual case they come from two nodes, as in `«(-1)»`: a
    // statement that holds a unary expression.
    const bool stmt = is_stmt(n.kind);
    const bool wrap = wrapped(n.kind);
    if (stmt) atom("«", false);
    if (wrap) atom("(", false);
    for (const Node& k : n.kids) emit(k);
    if (wrap) atom(")", false);
    if (stmt) atom("»", false);
  }

  // Grows through the whole recursion; children append to it directly instead of returning strings
  // of their own.
  std::string out_;
  // Whether the last piece written was a word. It starts false so that the output never begins
  // with a blank.
  bool last_word_ = false;
};

// How a case's text is read: `Expr` goes to `parse_expr_all` as it stands, `Block` is first put
// between `{ ` and ` }` and goes to `parse_block_all`. Statement rules, such as where a block-like
// expression ends, can only be seen in the second mode.
enum class Mode { Expr, Block };

// One row of the table: the source, and the exact text that `ShapePrinter` must give for its tree.
// In `Block` mode the shape includes the added braces, but the source does not.
struct ShapeCase {
  Mode mode;
  const char* src;
  const char* shape;
};

// The two checks made on each row catch different mistakes. The shape shows which operator took
// which operand; the token comparison shows that no token was lost, added or moved on the way
// through the tree. A tree grouped wrongly could still print the right tokens, so neither check
// replaces the other.
TEST(GrammarExpr, PrecedenceAndStatementsRoundTrip) {
  // Read a row by its parentheses. In `a << b + c` the sum binds tighter, hence `(a<<(b+c))`; in
  // `a = b = c` the right side groups first, hence `(a=(b=c))`. A closure body runs as far as it
  // can, `(|a,b:T|(a+b))`, but after a return type it is just the block, so `|| -> T { x } + 1`
  // adds 1 to the closure. In a block, `match x {} - 1` is two statements, while `match x {}.f() +
  // 1` is one, because the dot carries the expression on.
  const ShapeCase cases[] = {
      // every binary level, and associativity
      {Mode::Expr, "a = b = c", "(a=(b=c))"},
      {Mode::Expr, "a += b -= c", "(a+=(b-=c))"},
      {Mode::Expr, "a <<= b >> c", "(a<<=(b>>c))"},
      {Mode::Expr, "a = b || c", "(a=(b||c))"},
      {Mode::Expr, "a || b && c || d", "((a||(b&&c))||d)"},
      {Mode::Expr, "a == b && c != d", "((a==b)&&(c!=d))"},
      {Mode::Expr, "a < b | c", "(a<(b|c))"},
      {Mode::Expr, "a | b ^ c & d", "(a|(b^(c&d)))"},
      {Mode::Expr, "a & b == c", "((a&b)==c)"},
      {Mode::Expr, "a >> b >= c", "((a>>b)>=c)"},
      {Mode::Expr, "a << b + c", "(a<<(b+c))"},
      {Mode::Expr, "a + b * c - d / e % f", "((a+(b*c))-((d/e)%f))"},
      {Mode::Expr, "a - -b", "(a-(-b))"},
      {Mode::Expr, "a & &b && &c", "((a&(&b))&&(&c))"},
      {Mode::Expr, "(a == b) == c", "(((a==b))==c)"},
      // unary against postfix
      {Mode::Expr, "-x?", "(-(x?))"},
      {Mode::Expr, "!x.await", "(!(x.await))"},
      {Mode::Expr, "*x.f()?.g", "(*(x.f()?).g)"},
      {Mode::Expr, "x?.y.await?", "(((x?).y.await)?)"},
      {Mode::Expr, "!a == b", "((!a)==b)"},
      {Mode::Expr, "*a = b", "((*a)=b)"},
      {Mode::Expr, "-1.max(2)", "(-1.max(2))"},
      {Mode::Expr, "&&x", "(&(&x))"},
      {Mode::Expr, "&&mut x", "(&(&mut x))"},
      {Mode::Expr, "&mut *x", "(&mut(*x))"},
      {Mode::Expr, "&raw const x", "(&raw const x)"},
      {Mode::Expr, "&raw mut x.f", "(&raw mut x.f)"},
      {Mode::Expr, "&raw", "(&raw)"},
      // casts
      {Mode::Expr, "a as u8 as u16", "((a as u8)as u16)"},
      {Mode::Expr, "-x as u8", "((-x)as u8)"},
      {Mode::Expr, "a * b as f64", "(a*(b as f64))"},
      {Mode::Expr, "x as i32 - 1", "((x as i32)-1)"},
      {Mode::Expr, "&x as *const T", "((&x)as*const T)"},
      // ranges
      {Mode::Expr, "a..b", "(a..b)"},
      {Mode::Expr, "..", "(..)"},
      {Mode::Expr, "a..=b", "(a..=b)"},
      {Mode::Expr, "..b + 1", "(..(b+1))"},
      {Mode::Expr, "a || b..c && d", "((a||b)..(c&&d))"},
      {Mode::Expr, "a..b == c", "(a..(b==c))"},
      {Mode::Expr, "x = a..", "(x=(a..))"},
      {Mode::Expr, "f(x.., ..y, ..)", "f((x..),(..y),(..))"},
      {Mode::Expr, "s[1..][..=2]", "s[(1..)][(..=2)]"},
      // postfix chains, tuple fields, turbofish
      {Mode::Expr, "a.b().c::<T, U>(d).e.0.1", "a.b().c::<T,U>(d).e.0.1"},
      {Mode::Expr, "f(a)(b)[c]", "f(a)(b)[c]"},
      {Mode::Expr, "x.0 .. 1", "(x.0..1)"},
      // primaries
      {Mode::Expr, "(a,)", "(a,)"},
      {Mode::Expr, "[a; n + 1]", "[a;(n+1)]"},
      {Mode::Expr, "<T as Tr>::f(x)", "<T as Tr>::f(x)"},
      {Mode::Expr, "S { a, b: 1, ..c }.b", "S{a,b:1,..c}.b"},
      {Mode::Expr, "S { 0: x, .. }", "S{0:x,..}"},
      {Mode::Expr, "m!(a?) + m![b] * m! {c}", "(m!(a?)+(m![b]*m!{c}))"},
      {Mode::Expr, "#[a] x + #[b] y.f()", "(#[a]x+#[b]y.f())"},
      {Mode::Expr, "(_, x) = t", "((_,x)=t)"},
      {Mode::Expr, "unsafe { x }.f() + const { 1 }", "(unsafe{«x»}.f()+const{«1»})"},
      {Mode::Expr, "'a: loop { break 'a 1; }", "'a:loop{«(break 'a 1);»}"},
      {Mode::Expr, "try { x? }", "try{«(x?)»}"},
      {Mode::Expr, "async move { x }.await", "(async move{«x»}.await)"},
      // closures
      {Mode::Expr, "|a, b: T| a + b", "(|a,b:T|(a+b))"},
      {Mode::Expr, "|| -> T { x } + 1", "((||->T{«x»})+1)"},
      {Mode::Expr, "move |x| x = 1", "(move|x|(x=1))"},
      {Mode::Expr, "async move |x| x", "(async move|x|x)"},
      {Mode::Expr, "for<'a> |x: &'a T| x", "(for<'a>|x:&'a T|x)"},
      {Mode::Expr, "static || 1", "(static||1)"},
      {Mode::Expr, "| | 1", "(||1)"},
      {Mode::Expr, "|x| |y| x + y", "(|x|(|y|(x+y)))"},
      {Mode::Expr, "f(|x| x, y)", "f((|x|x),y)"},
      // return, break, continue
      {Mode::Expr, "return", "(return)"},
      {Mode::Expr, "return a + b", "(return(a+b))"},
      {Mode::Expr, "f(return, break)", "f((return),(break))"},
      {Mode::Expr, "break 'a", "(break 'a)"},
      {Mode::Expr, "break 'a: loop {}", "(break 'a:loop{})"},
      {Mode::Expr, "continue 'a", "continue 'a"},
      {Mode::Expr, "a = break x || y", "(a=(break(x||y)))"},
      {Mode::Expr, "yield a + b", "yield(a+b)"},
      {Mode::Expr, "become f(x)", "become f(x)"},
      // conditions: no struct literals, let chains
      {Mode::Expr, "if a == S {}", "if(a==S){}"},
      {Mode::Expr, "if (S {} == a) {}", "if((S{}==a)){}"},
      {Mode::Expr, "if f(S {}) {}", "if f(S{}){}"},
      {Mode::Expr, "while x.y {}", "while x.y{}"},
      {Mode::Expr, "for i in 0.. {}", "for i in(0..){}"},
      {Mode::Expr, "match x {}?", "(match x{}?)"},
      {Mode::Expr, "if let Some(x) = y && z {}", "if((let Some(x)=y)&&z){}"},
      {Mode::Expr, "if a && let B = c && d {} else if e {} else {}",
       "if((a&&(let B=c))&&d){}else if e{}else{}"},
      {Mode::Expr, "if let A = b == c {}", "if(let A=(b==c)){}"},
      {Mode::Expr, "match x { A | B if let C = d => 1, E => {} F => return, }",
       "match x{A|B if(let C=d)=>1,E=>{}F=>(return),}"},
      {Mode::Expr, "match x { A => m!{} - 1, }", "match x{A=>(m!{}-1),}"},
      // block-like statements end at `(`, `[`, operators; `.` and `?` go on
      {Mode::Block, "match x {} - 1", "{«match x{}»«(-1)»}"},
      {Mode::Block, "{} (a)", "{«{}»«(a)»}"},
      {Mode::Block, "loop {} [a]", "{«loop{}»«[a]»}"},
      {Mode::Block, "if c {} .m()", "{«if c{}.m()»}"},
      {Mode::Block, "match x {}.f() + 1", "{«(match x{}.f()+1)»}"},
      {Mode::Block, "match x {}? - 1", "{«((match x{}?)-1)»}"},
      {Mode::Block, "unsafe {} - 1; 'a: {} - 1", "{«unsafe{}»«(-1);»«'a:{}»«(-1)»}"},
      {Mode::Block, "async {} - 1", "{«(async{}-1)»}"},
      {Mode::Block, "x = match y {} - 1;", "{«(x=(match y{}-1));»}"},
      {Mode::Block, "m!{} - 1; m!() - 1", "{«m!{}»«(-1);»«(m!()-1)»}"},
      {Mode::Block, "m!{} .f(); m!{}; m![] [0]", "{«m!{}.f();»«m!{};»«m![][0]»}"},
      {Mode::Block, "a::b! {} c", "{«a::b!{}»«c»}"},
      // statements
      {Mode::Block, "#![inner] ;; x?; y", "{#![inner]«;»«;»«(x?);»«y»}"},
      {Mode::Block, "let x: T = if a { b } else { c };", "{«let x:T=if a{«b»}else{«c»};»}"},
      {Mode::Block, "let Some(x) = y else { return; };", "{«let Some(x)=y else{«(return);»};»}"},
      {Mode::Block, "let (a, b); let _ = 1..;", "{«let(a,b);»«let _=(1..);»}"},
      {Mode::Block, "#[a] x = 1; #[b] let y = 2;", "{«(#[a]x=1);»«#[b]let y=2;»}"},
      {Mode::Block, "fn f() {} f()", "{«fn f(){}»«f()»}"},
      {Mode::Block, "#[a] struct S; S", "{«#[a]struct S;»«S»}"},
      {Mode::Block, "unsafe fn f() {} unsafe { f() }", "{«unsafe fn f(){}»«unsafe{«f()»}»}"},
      {Mode::Block, "const X: u8 = 1; const { X }", "{«const X:u8=1;»«const{«X»}»}"},
      {Mode::Block, "static S: u8 = 0; static || 1", "{«static S:u8=0;»«(static||1)»}"},
      {Mode::Block, "macro_rules! m { () => {} } m!()", "{«macro_rules!m{()=>{}}»«m!()»}"},
      {Mode::Block, "union U { a: u8 } union.a", "{«union U{a:u8}»«union.a»}"},
      {Mode::Block, "impl S {} use a::b; S {}", "{«impl S{}»«use a::b;»«S{}»}"},
      // `async` and `try` blocks and `async` closures starting a statement or
      // ending a block; elsewhere the two words are names
      {Mode::Block, "async { let x = 1; }; async move { x }", "{«async{«let x=1;»};»«async move{«x»}»}"},
      {Mode::Block, "async move || x; async |a| a", "{«(async move||x);»«(async|a|a)»}"},
      {Mode::Block, "try { x? } try { y }", "{«try{«(x?)»}»«try{«y»}»}"},
      {Mode::Block, "let _ = { try { 1 } };", "{«let _={«try{«1»}»};»}"},
      {Mode::Block, "f(|| async move { x }.await); |y| async { y }",
       "{«f((||(async move{«x»}.await)));»«(|y|async{«y»})»}"},
      {Mode::Block, "let async = 1; async + try", "{«let async=1;»«(async+try)»}"},
      {Mode::Block, "try!(x); async(y); try::f()", "{«try!(x);»«async(y);»«try::f()»}"},
      {Mode::Block, "s.dyn[0] = S { dyn: 1, async }.try", "{«(s.dyn[0]=S{dyn:1,async}.try)»}"},
      {Mode::Block, "let a = async { x: 1 }; try { y, z }", "{«let a=async{x:1};»«try{y,z}»}"},
  };
  for (const ShapeCase& c : cases) {
    // All rows share the same assertions, so without the trace a failure would not tell which
    // source it belongs to.
    SCOPED_TRACE(c.src);
    SourceMap map;
    std::string src = c.mode == Mode::Block ? "{ " + std::string(c.src) + " }" : c.src;
    TokenBuffer toks = lex_or_die(src, map);
    Result<Node> r = c.mode == Mode::Block ? parse_block_all(toks) : parse_expr_all(toks);
    // A fatal assertion, because the lines after it read the tree, which exists only on success.
    // The message reads the error, and gtest evaluates it only when the assertion fails, so the
    // two accesses never meet. A row that does not parse ends the whole test and the rows after it
    // are not tried.
    ASSERT_TRUE(r.ok()) << r.error().message() << " at " << map.at(r.error().span());
    EXPECT_EQ(ShapePrinter().run(*r), c.shape);
    EXPECT_TRUE(same_tokens(print(*r), toks, true)) << node_text(*r);
  }
}

// The node kinds along the leftmost spine of a tree.
std::string spine(const Node& n) {
  // Goes down through the first child that is neither an attribute nor a leaf and returns at once,
  // so later siblings are not looked at. For `[a; 2]` the result is `ExprRepeat Group ExprPath
  // Path PathSegment`: the path of `a` is followed and the literal `2` does not show.
  std::string out(kind_name(n.kind));
  for (const Node& k : n.kids) {
    if (k.kind == NodeKind::Attr || k.is_leaf()) continue;
    return out + " " + spine(k);
  }
  // Reached when the node has no child to follow. The `Group` of `()` ends here, which gives
  // `ExprTuple Group`.
  return out;
}

// Covers what `ShapePrinter` hides, since it prints tokens and marks but no kinds. Only here does
// it show that `(a)` is an `ExprParen`, `()` an `ExprTuple`, and `a += 1` an `ExprBinary` and not
// an `ExprAssign`.
TEST(GrammarExpr, NodeKinds) {
  struct KindCase {
    const char* src;
    const char* spine;
  };
  // The spine follows the order of children, not their importance. A label or a `for<'a>` comes
  // before the body, so `'a: {}` ends in `Label Lifetime` and the block's own content stays out of
  // sight.
  const KindCase cases[] = {
      {"x.0.1", "ExprField ExprPath Path PathSegment"},
      {"(a)", "ExprParen Group ExprPath Path PathSegment"},
      {"()", "ExprTuple Group"},
      {"[a; 2]", "ExprRepeat Group ExprPath Path PathSegment"},
      {"x.f::<T>()", "ExprMethodCall ExprPath Path PathSegment"},
      {"x.f", "ExprField ExprPath Path PathSegment"},
      {"S { a }", "ExprStruct Path PathSegment"},
      {"<T>::f", "ExprPath QSelf TypePath Path PathSegment"},
      {"m!(x)", "ExprMacro Macro Path PathSegment"},
      {"_", "ExprInfer"},
      {"true", "ExprLit"},
      {"a += 1", "ExprBinary ExprPath Path PathSegment"},
      {"'a: {}", "ExprBlock Label Lifetime"},
      {"async {}", "ExprAsync Block Group"},
      {"|x| x", "ExprClosure ClosureParam PatIdent"},
      {"for<'a> || 1", "ExprClosure ForLifetimes GenericParam Lifetime"},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.src);
    SourceMap map;
    // The token buffer is a temporary that is gone at the end of this statement, while the tree is
    // read afterwards. Nodes must therefore not point into the buffer they were parsed from.
    Result<Node> r = parse_expr_all(lex_or_die(c.src, map));
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(spine(*r), c.spine);
  }
  // `x.0.1`: the lexer's float literal stays one leaf.
  SourceMap map;
  Result<Node> r = parse_expr_all(lex_or_die("x.0.1", map));
  ASSERT_TRUE(r.ok());
  // The three children are the path `x`, the dot and the one leaf `0.1`. Both field steps share a
  // single `ExprField`, so code that walks tuple fields has to split the text of that leaf itself.
  // The check is fatal because the next line indexes the third child.
  ASSERT_EQ(r->kids.size(), 3u);
  EXPECT_EQ(r->kids[2].tok.text, "0.1");
}

TEST(GrammarExpr, CallAccessors) {
  SourceMap map;
  Result<Node> r = parse_expr_all(lex_or_die("f(a, b)?", map));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->kind, NodeKind::ExprTry);
  // A reference into the tree held by `r`, not a copy. The insertion below goes through `call`,
  // and its effect is then looked for in the text of `*r`.
  Node& call = ExprTry(*r).operand();
  ASSERT_EQ(call.kind, NodeKind::ExprCall);
  EXPECT_EQ(node_text(ExprCall(call).callee()), "f");
  EXPECT_EQ(node_text(ExprCall(call).args()), "( a , b )");

  Result<Node> x = parse_expr_all(lex_or_die("x", map));
  ASSERT_TRUE(x.ok());
  // The inserted comma has no place in the source, so the caller supplies its span; the test later
  // finds this very value on the token.
  const Span comma{77};
  // `*x` is inserted a second time further down, so the call must leave its argument usable.
  call_insert_first_arg(call, *x, comma);
  EXPECT_EQ(node_text(*r), "f ( x , a , b ) ?");
  // Index 0 is the new argument and index 1 the comma added after it; the old `a` has moved to
  // index 2.
  EXPECT_EQ(ExprCall(call).args().kids[1].tok.span, comma);

  // The empty argument list is the special case: the result must be `g ( x )` with no comma. The
  // attribute adds a second trap, as it stands before the callee in the source, yet `callee()` has
  // to give `g`.
  Result<Node> empty = parse_expr_all(lex_or_die("#[a] g()", map));
  ASSERT_TRUE(empty.ok());
  ASSERT_EQ(empty->kind, NodeKind::ExprCall);
  EXPECT_EQ(node_text(ExprCall(*empty).callee()), "g");
  call_insert_first_arg(*empty, *x, comma);
  EXPECT_EQ(node_text(*empty), "# [ a ] g ( x )");
}

TEST(GrammarExpr, InvisibleGroups) {
  // A `$e:expr` fragment holding `a + b`, then `* c`.
  SourceMap map;
  // The buffer is put together by hand because source text has no way to write a group with no
  // delimiter. `open_group` returns the handle that the matching `close_group` needs.
  TokenBuffer t;
  size_t g = t.open_group(Delimiter::None);
  t.append(lex_or_die("a + b", map));
  t.close_group(g);
  t.append(lex_or_die("* c", map));
  Result<Node> r = parse_expr_all(t);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Without the group the same tokens would read as `a + (b * c)`. The group keeps `a + b` as one
  // operand of the product.
  EXPECT_EQ(ShapePrinter().run(*r), "(⟦(a+b)⟧*c)");
  EXPECT_EQ(r->kids[0].kind, NodeKind::ExprGroup);

  // In a block: an expression fragment goes on with `.f()`; a statement
  // fragment without its `;` is a group of statements.
  TokenBuffer b;
  // The outer brace stays open while four fragments and plain tokens are added, and its handle is
  // used last. Inner groups must be closed before it.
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
  // Four statements are expected. The expression fragment joins with `.f();` into one, the `let`
  // fragment is a statement of its own around an inner statement without `;`, and the `pub`
  // fragment becomes part of the function that follows.
  EXPECT_EQ(ShapePrinter().run(*blk), "{«⟦x⟧.f();»«⟦«let y=1»⟧»«y;»«⟦pub⟧fn f(){}»}");
  EXPECT_TRUE(same_tokens(print(*blk), b, true));

  // `$b:block` fragments where blocks stand.
  TokenBuffer i = lex_or_die("if c", map);
  // The group is added to a buffer that already holds `if c`, so both branches arrive as a single
  // invisible group with the braces inside it, not as plain braces.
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

TEST(GrammarExpr, Errors) {
  // Message and place are both compared as whole strings, so rewording a message in the parser
  // means changing its rows here.
  struct ErrorCase {
    Mode mode;
    const char* src;
    const char* message;
    const char* at;  // line:col in `src` as given (blocks get a `{ ` prefix)
  };
  // An error at the end of the whole input has no token to point at and reports `call site`, as
  // for `a +`. Inside a group it points at the closing delimiter: in `(a +)` that is column 5.
  // Block rows count the two added characters, so for `let x = 1` the missing `;` is reported at
  // the closing brace, column 13 of `{ let x = 1 }`.
  const ErrorCase cases[] = {
      {Mode::Expr, "a == b == c", "comparison operators cannot be chained", "1:8"},
      {Mode::Expr, "a < b > c", "comparison operators cannot be chained", "1:7"},
      {Mode::Expr, "a +", "unexpected end of input, expected expression", "call site"},
      {Mode::Expr, "(a b)", "expected `,`", "1:4"},
      {Mode::Expr, "f(a,, b)", "expected expression", "1:5"},
      {Mode::Expr, "(a +)", "unexpected end of input, expected expression", "1:5"},
      {Mode::Expr, "a..=", "inclusive range with no end", "1:2"},
      {Mode::Expr, "a...b", "unexpected token: `...`", "1:2"},
      {Mode::Expr, "a..b..c", "unexpected token", "1:5"},
      {Mode::Expr, "if x == S { a: 1 } {}", "struct literals are not allowed here", "1:9"},
      {Mode::Expr, "match S { a, b } {}", "struct literals are not allowed here", "1:7"},
      {Mode::Expr, "let x = 1", "expected expression, found `let` statement", "1:1"},
      {Mode::Expr, "if (let x = y) {}", "expected expression, found `let` statement", "1:5"},
      {Mode::Expr, "if let x = a || b {}", "expected expression, found `let` statement", "1:4"},
      {Mode::Expr, "if let _ = 0..5 {}", "expected expression, found `let` statement", "1:4"},
      {Mode::Expr, "x.0u8", "expected identifier or integer", "1:3"},
      {Mode::Expr, "x.match", "expected identifier, found keyword `match`", "1:3"},
      {Mode::Expr, "'a: x", "expected `while`, `for`, `loop` or `{` after a label", "1:5"},
      {Mode::Expr, "|a b| a", "expected `,`", "1:4"},
      {Mode::Expr, "S { a: 1 b }", "expected `,`", "1:10"},
      {Mode::Expr, "if x y", "expected curly braces", "1:6"},
      {Mode::Expr, "fn", "expected expression", "1:1"},
      // The block ends the arm; `- 1` is the next arm's pattern.
      {Mode::Expr, "match x { A => {} - 1, }", "expected `=>`", "1:22"},
      {Mode::Expr, "match x { A => 1 B => 2 }", "expected `,`", "1:18"},
      {Mode::Block, "let x = 1", "expected `;`", "1:13"},
      {Mode::Block, "a b", "expected `;`", "1:5"},
      {Mode::Block, "if a {} else {} as u8", "expected expression", "1:19"},
      {Mode::Block, "m!() x", "expected `;`", "1:8"},
      {Mode::Block, "async {} x", "expected `;`", "1:12"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.src);
    SourceMap map;
    std::string src = c.mode == Mode::Block ? "{ " + std::string(c.src) + " }" : c.src;
    TokenBuffer toks = lex_or_die(src, map);
    Result<Node> r = c.mode == Mode::Block ? parse_block_all(toks) : parse_expr_all(toks);
    // The text of the tree is built only if the assertion fails, that is when parsing succeeded
    // against expectation and there is a tree to print.
    ASSERT_FALSE(r.ok()) << node_text(*r);
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(map.at(r.error().span()), c.at);
  }
}

// Gives an empty string when `n` is zero or negative.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The map is passed in by the caller because it has to outlive the call for spans to be turned
// into places.
Result<Node> parse_text(const std::string& src, SourceMap& map) { return parse_expr_all(lex_or_die(src, map)); }

// Has two halves: depths that must still parse, and depths that must be refused with a proper
// error. Changing the parser's limit, or how many levels a construct uses up, can break either
// half.
TEST(GrammarExpr, DeepNesting) {
  SourceMap map;
  // As deep as rustc goes on its default stack: parses.
  EXPECT_TRUE(parse_text(repeat("(", 1200) + "x" + repeat(")", 1200), map).ok());
  EXPECT_TRUE(parse_text(repeat("{", 800) + "x" + repeat("}", 800), map).ok());
  EXPECT_TRUE(parse_text(repeat("|| ", 1200) + "x", map).ok());
  EXPECT_TRUE(parse_text(repeat("& ", 3000) + "x", map).ok());
  EXPECT_TRUE(parse_text(repeat("! ", 5500) + "x", map).ok());
  // Flat text can still make a deep tree. Each `.f(1)` takes everything before it as its receiver,
  // and each `+ x` below takes the sum so far as its left operand, so the tree is about 2000 nodes
  // deep down its left side.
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
    // The sources are tens of thousands of characters long; the first 20 are enough to tell the
    // cases apart.
    SCOPED_TRACE(src.substr(0, 20));
    Result<Node> r = parse_text(src, map);
    ASSERT_FALSE(r.ok());
    // The exact text matters, since some sources have a second error at their centre: the
    // innermost `x[` has no index and the innermost `S { a: ` no value. The depth limit has to
    // stop the parser before it gets that far.
    EXPECT_EQ(r.error().message(), "nesting too deep");
  }
}

}  // namespace
}  // namespace gulm::syntax
