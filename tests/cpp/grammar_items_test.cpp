// Readers of attributes, visibility, paths, types, patterns and items.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/read/grammar.h"
#include "syntax/views/views.h"
#include "syntax/tree/node.h"
#include "syntax/read/internal.h"
#include "grammar_print.h"
#include "testing.h"

namespace gulm::syntax {
namespace {

// Checks the syntax readers by running them over small Rust sources and comparing what they build
// or refuse. Each source is lexed into a TokenBuffer together with a SourceMap, a reader turns the
// tokens into a Node tree or an error, and the tree is compared through a one-line rendering, a
// view's accessors or its printed tokens. Error spans only become line and column through the map
// the source was lexed with. Readers that take a ParseStream go through read_all or a hand-built
// stream, the others take the whole buffer.
template <class Reader>
Result<Node> read_all(const TokenBuffer& t, Reader reader) {
  return parse_all(t, [&](ParseStream& s) { return reader(s); });
}

// `shape` is written in the notation of shape() in grammar_print.h: `pub struct S;` gives
// `ItemStruct(Vis(pub) struct S ;)`, where punctuation and keywords stand as bare leaves and
// nested nodes as `Kind(...)`.
struct ShapeCase {
  const char* src;
  const char* shape;
};

// Parses each case whole with `reader`, compares its shape, and checks that
// printing gives back the very tokens that were read.
template <class Reader>
void check_shapes(const std::vector<ShapeCase>& cases, Reader reader) {
  for (const ShapeCase& c : cases) {
    // All rows fail on the same lines below, so the trace is what tells which source a failure
    // belongs to.
    SCOPED_TRACE(c.src);
    SourceMap map;
    TokenBuffer toks = lex_or_die(c.src, map);
    Result<Node> r = read_all(toks, reader);
    // A failed ASSERT returns from this helper, so the remaining cases are not run. It has to come
    // before `*r`, which holds a node only when the read succeeded.
    ASSERT_TRUE(r.ok()) << r.error().message() << " at " << map.at(r.error().span());
    EXPECT_EQ(shape(*r), c.shape);
    EXPECT_TRUE(same_tokens(print(*r), toks, true)) << node_text(*r);
  }
}

// Both fields are compared exactly. An error raised because the input ran out has no token to
// point at and is expected at "call site"; one raised at a token gives that token's place, such as
// "1:9".
struct ErrorCase {
  const char* src;
  const char* message;
  const char* at;  // line:col, or "call site"
};

// The counterpart of check_shapes: every case must be refused, and with the right message at the
// right place. A reader that stops early without an error of its own is caught too, since the
// tokens left over make the whole read fail.
template <class Reader>
void check_errors(const std::vector<ErrorCase>& cases, Reader reader) {
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.src);
    SourceMap map;
    TokenBuffer toks = lex_or_die(c.src, map);
    Result<Node> r = read_all(toks, reader);
    // If the reader wrongly accepts the source, the tree it built is printed to show how it was
    // understood.
    ASSERT_FALSE(r.ok()) << shape(*r);
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(map.at(r.error().span()), c.at);
  }
}

TEST(GrammarTypes, NoBoundsStopsAtPlus) {
  // `&dyn A + B` is not one type: the reference takes only `dyn A`.
  SourceMap map;
  TokenBuffer toks = lex_or_die("&dyn A + B", map);
  UnexpectedSlot slot;
  DepthCounter depth;
  // The stream is built by hand because a whole read would refuse the `+ B` that must stay unread
  // here.
  ParseStream s(toks, &slot, &depth);
  Result<Node> r = parse_type(s);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(shape(*r), "TypeRef(& TypeTraitObj(dyn Bounds(Bound(Path(A)))))");
  // The reader must leave the stream exactly at the `+`, so that its caller can decide what the
  // rest means.
  EXPECT_TRUE(s.peek_punct('+'));

  // A second stream starts again at the first token of the same buffer. Stepping over `&` puts it
  // at `dyn`, where the reader without bounds must stop before `+` by itself and give the same
  // node the reference held above.
  ParseStream s2(toks, &slot, &depth);
  s2.next();
  Result<Node> r2 = parse_type_no_bounds(s2);
  ASSERT_TRUE(r2.ok());
  EXPECT_EQ(shape(*r2), "TypeTraitObj(dyn Bounds(Bound(Path(A))))");
}

// parse_separated appends items and commas to the node's children in source order and returns how
// many of each it read. `A, B` gives 2 items, 1 comma and three children. A comma may end the
// list, as in `A,`, but after it anything that is left must be an item, so `A,,` fails at the
// second comma, column 3.
TEST(GrammarLists, SeparatedItemsAndCommas) {
  const struct {
    const char* src;
    // Not compared in the rows that expect an error, where they are just 0.
    size_t items, commas;
    const char* shape_or_error;  // the list's children, or the error and where
  } cases[] = {
      {"", 0, 0, "Group()"},
      {"A", 1, 0, "Group(TypePath(Path(A)))"},
      {"A,", 1, 1, "Group(TypePath(Path(A)) ,)"},
      {"A, B", 2, 1, "Group(TypePath(Path(A)) , TypePath(Path(B)))"},
      {"A B", 0, 0, "expected `,` at 1:3"},
      {"A,,", 0, 0, "expected type at 1:3"},
  };
  for (const auto& c : cases) {
    SourceMap map;
    TokenBuffer toks = lex_or_die(c.src, map);
    UnexpectedSlot slot;
    DepthCounter depth;
    ParseStream s(toks, &slot, &depth);
    // Serves only to collect children. The expected text is joined by hand below instead of
    // calling shape() on it, so the delimiter a fresh group node carries does not matter.
    Node g(NodeKind::Group);
    Result<grammar_impl::Separated> r = grammar_impl::parse_separated(s, g, parse_type);
    if (!r.ok()) {
      EXPECT_EQ(r.error().message() + " at " + map.at(r.error().span()), c.shape_or_error) << c.src;
      continue;
    }
    EXPECT_EQ(r->items, c.items) << c.src;
    EXPECT_EQ(r->commas, c.commas) << c.src;
    std::string kids;
    for (const Node& k : g.kids) kids += (kids.empty() ? "" : " ") + shape(k);
    EXPECT_EQ("Group(" + kids + ")", c.shape_or_error) << c.src;
  }
}

TEST(GrammarGenerics, ParamsAndWhere) {
  // The first row covers each kind of parameter, with `U:` showing that a colon without bounds is
  // kept and gets no Bounds node. The second covers the forms a const default can take: a negated
  // literal, a block and a path each become an expression node of their own kind.
  check_shapes(
      {
          {"<'a: 'b + 'c, #[may_dangle] T: ?Sized + Clone = u8, const N: usize = 3, U:>",
           "Generics(< GenericParam('a : Bounds(Bound('b) + Bound('c))) , GenericParam(Attr(# "
           "[MetaPath(Path(may_dangle))]) T : Bounds(Bound(? Path(Sized)) + Bound(Path(Clone))) = "
           "TypePath(Path(u8))) , GenericParam(const N : TypePath(Path(usize)) = ExprLit(3)) , "
           "GenericParam(U :) >)"},
          {"<const N: i8 = -1, const M: u8 = {N}, const K: u8 = D>",
           "Generics(< GenericParam(const N : TypePath(Path(i8)) = ExprUnary(- ExprLit(1))) , "
           "GenericParam(const M : TypePath(Path(u8)) = ExprBlock(Block({StmtExpr(ExprPath(Path(N)))}))) , "
           "GenericParam(const K : TypePath(Path(u8)) = ExprPath(Path(D))) >)"},
      },
      [](ParseStream& s) { return parse_generics(s); });
  // A predicate starts with a lifetime or with a type, and `for<'b>` becomes a child of the
  // predicate, ahead of the type it binds. The final comma stays in the tree as a child of the
  // clause, which printing needs to give back the same tokens.
  check_shapes(
      {
          {"where 'a: 'b, T: Tr<'a> + 'a, for<'b> &'b T: Fn(&'b u8), <T as Tr>::A: Copy,",
           "WhereClause(where WherePredicate('a : Bounds(Bound('b))) , WherePredicate(TypePath(Path(T)) : "
           "Bounds(Bound(Path(PathSegment(Tr GenericArgs(< GenericArg('a) >)))) + Bound('a))) , "
           "WherePredicate(ForLifetimes(for < GenericParam('b) >) TypeRef(& 'b TypePath(Path(T))) : "
           "Bounds(Bound(Path(PathSegment(Fn ParenArgs((TypeRef(& 'b TypePath(Path(u8)))))))))) , "
           "WherePredicate(TypePath(QSelf(< TypePath(Path(T)) as Path(Tr) > : :) Path(A)) : "
           "Bounds(Bound(Path(Copy)))) ,)"},
      },
      [](ParseStream& s) { return parse_where_clause(s); });
}

TEST(GrammarPats, SingleRefusesAlternatives) {
  // The single reader is done after `A`; the error comes from the `|` at column 3 that nobody has
  // read.
  check_errors({{"A | B", "unexpected token", "1:3"}}, [](ParseStream& s) { return parse_pat_single(s); });
  // `..=` needs an upper end, so it fails for want of a pattern once the input is used up, just as
  // the empty source does. In `Foo { a b }` the error stands at `b`, column 9, where the comma was
  // due.
  check_errors(
      {
          {"", "unexpected end of input, expected pattern", "call site"},
          {"fn", "expected pattern", "1:1"},
          {"Foo { a b }", "expected `,`", "1:9"},
          {"(a b)", "expected `,`", "1:4"},
          {"..=", "unexpected end of input, expected pattern", "call site"},
      },
      [](ParseStream& s) { return parse_pat(s); });
}

// Builds `tokens` with `inner` wrapped in an invisible group between
// `before` and `after`, as macro output hands fragments over.
TokenBuffer with_none_group(const char* before, const char* inner, const char* after, SourceMap& map) {
  // The marker is lexed in place and swapped out below because `before` and `after` need only
  // balance together: `Some(` alone would be an unclosed delimiter. The blanks keep the marker
  // from joining a neighbouring word. Both texts go into one map, so the spans of the fragment
  // follow those of the outer text and do not collide with them.
  TokenBuffer outer = lex_or_die(std::string(before) + " __fragment__ " + after, map);
  TokenBuffer fragment = lex_or_die(inner, map);
  TokenBuffer out;
  for (const Token& t : outer.tokens()) {
    if (!t.is_ident("__fragment__")) {
      out.push(t);
      continue;
    }
    // The index returned here is what close_group needs to pair the two ends, so the fragment has
    // to be appended between the two calls. An empty `inner` leaves an empty group, which the
    // visibility case relies on.
    size_t g = out.open_group(Delimiter::None);
    out.append(fragment);
    out.close_group(g);
  }
  return out;
}

// A group holding a whole type, pattern or run of items becomes a TypeGroup, PatGroup or
// ItemGroup, while visibilities, bounds and lifetimes keep the group inside a node of their own
// kind, as in `Vis(«Vis(pub (crate))»)`. Position decides as well: `Tr` straight after `T:` is
// read as a bound, but after `?` as a type. An empty visibility group still gives a Vis node, so
// that printing can put the group back.
TEST(GrammarGroups, InvisibleGroupsHoldFragments) {
  struct Case {
    const char* before;
    const char* inner;
    const char* after;
    int reader;  // 0 type, 1 pattern, 2 item, 3 block
    const char* shape;
  };
  const std::vector<Case> cases = {
      {"Vec<", "u8", ">", 0,
       "TypePath(Path(PathSegment(Vec GenericArgs(< GenericArg(TypeGroup(«TypePath(Path(u8))»)) >))))"},
      {"Some(", "x", ")", 1, "PatTupleStruct(Path(Some) (PatGroup(«PatIdent(x)»)))"},
      {"", "fn f() {} struct S;", "", 2, "ItemGroup(«ItemFn(Signature(fn f ()) Block({})) ItemStruct(struct S ;)»)"},
      {"", "pub(crate)", "struct S;", 2, "ItemStruct(Vis(«Vis(pub (crate))») struct S ;)"},
      {"", "", "struct S;", 2, "ItemStruct(Vis(«») struct S ;)"},
      {"impl<T> ", "Tr", " for T {}", 2,
       "ItemImpl(impl Generics(< GenericParam(T) >) TypeGroup(«TypePath(Path(Tr))») for TypePath(Path(T)) {})"},
      {"fn f<T: ", "Tr", ">() {}", 2,
       "ItemFn(Signature(fn f Generics(< GenericParam(T : Bounds(Bound(«Bound(Path(Tr))»))) >) ()) Block({}))"},
      {"fn f<T: ?", "Tr", ">() {}", 2,
       "ItemFn(Signature(fn f Generics(< GenericParam(T : Bounds(Bound(? TypeGroup(«TypePath(Path(Tr))»)))) >) "
       "()) Block({}))"},
      // `$l:lifetime` fragments wherever a lifetime stands
      {"&", "'a", " str", 0, "TypeRef(& «'a» TypePath(Path(str)))"},
      {"Foo<", "'a", ", T>", 0,
       "TypePath(Path(PathSegment(Foo GenericArgs(< GenericArg(«'a») , GenericArg(TypePath(Path(T))) >))))"},
      {"Box<dyn Tr + ", "'a", ">", 0,
       "TypePath(Path(PathSegment(Box GenericArgs(< GenericArg(TypeTraitObj(dyn Bounds(Bound(Path(Tr)) + "
       "Bound(«'a»)))) >))))"},
      {"fn f<", "'a", ": 'b>() {}", 2,
       "ItemFn(Signature(fn f Generics(< GenericParam(«'a» : Bounds(Bound('b))) >) ()) Block({}))"},
      {"fn f<'b: ", "'a", ">() {}", 2,
       "ItemFn(Signature(fn f Generics(< GenericParam('b : Bounds(Bound(«'a»))) >) ()) Block({}))"},
      {"fn f() where ", "'a", ": 'b {}", 2,
       "ItemFn(Signature(fn f () WhereClause(where WherePredicate(«'a» : Bounds(Bound('b))))) Block({}))"},
      {"impl<", "'a", "> S<'a> {}", 2,
       "ItemImpl(impl Generics(< GenericParam(«'a») >) TypePath(Path(PathSegment(S GenericArgs(< "
       "GenericArg('a) >)))) {})"},
      {"impl S { fn f(&", "'a", " mut self) {} }", 2,
       "ItemImpl(impl TypePath(Path(S)) {ItemFn(Signature(fn f (FnArg(Receiver(& «'a» mut self)))) "
       "Block({}))})"},
      {"{ ", "'a", ": loop {} }", 3, "Block({StmtExpr(ExprLoop(Label(«'a» :) loop Block({})))})"},
      {"{ 'a: loop { break ", "'a", "; continue 'a } }", 3,
       "Block({StmtExpr(ExprLoop(Label('a :) loop Block({StmtExpr(ExprBreak(break «'a») ;) "
       "StmtExpr(ExprContinue(continue 'a))})))})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + "«" + c.inner + "»" + c.after);
    SourceMap map;
    TokenBuffer toks = with_none_group(c.before, c.inner, c.after, map);
    // Patterns are read through a stream and read_all; types, items and blocks use their readers
    // for a whole buffer.
    Result<Node> r = c.reader == 0   ? parse_type_all(toks)
                     : c.reader == 1 ? read_all(toks, [](ParseStream& s) { return parse_pat(s); })
                     : c.reader == 2 ? parse_item_all(toks)
                                     : parse_block_all(toks);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(shape(*r), c.shape);
    EXPECT_TRUE(same_tokens(print(*r), toks, true));
  }
}

// An attribute's content is a path, a list or a name with a value. The inside of a list is kept as
// plain tokens, so `all(a, b)` shows as `all (a , b)` with no path nodes in it.
TEST(GrammarAttrs, MetaForms) {
  SourceMap map;
  TokenBuffer toks =
      lex_or_die("#[doc = \"x\"] #[cfg(all(a, b))] #[rustfmt::skip] #[unsafe(no_mangle)] #[path = 1 +]", map);
  Result<NodeList> r = parse_outer_attrs_all(toks);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Must hold before the elements are indexed below.
  ASSERT_EQ(r->size(), 5u);
  EXPECT_EQ(shape((*r)[0]), "Attr(# [MetaNameValue(Path(doc) = ExprLit(\"x\"))])");
  EXPECT_EQ(shape((*r)[1]), "Attr(# [MetaList(Path(cfg) (all (a , b)))])");
  EXPECT_EQ(shape((*r)[2]), "Attr(# [MetaPath(Path(rustfmt : : skip))])");
  EXPECT_EQ(shape((*r)[3]), "Attr(# [MetaList(Path(unsafe) (no_mangle))])");
  // A value that is no expression is kept as tokens.
  EXPECT_EQ(shape((*r)[4]), "Attr(# [MetaNameValue(Path(path) = Tokens(1 +))])");

  // `#![allow(x)]` belongs to the file and becomes its own child, marked by the extra `!` leaf,
  // whereas `#[inline]` goes into the function that follows it.
  SourceMap map2;
  TokenBuffer inner = lex_or_die("#![allow(x)] #[inline] fn f() {}", map2);
  Result<Node> file = parse_file_all(inner);
  ASSERT_TRUE(file.ok()) << file.error().message();
  EXPECT_EQ(layout(*file), "Attr ItemFn");
  EXPECT_EQ(shape(file->kids[0]), "Attr(# ! [MetaList(Path(allow) (x))])");
  EXPECT_EQ(layout(file->kids[1]), "Attr Signature Block");
}

// Blanks between `pub` and the parenthesis leave no trace in the tokens, so what is inside must
// decide. `(crate)`, `(self)`, `(super)` and `(in path)` are restrictions; `(crate::C)` and `(A,
// B)` are read as the type of the field.
TEST(GrammarVis, Restrictions) {
  check_shapes(
      {
          {"pub struct S;", "ItemStruct(Vis(pub) struct S ;)"},
          {"pub(crate) struct S;", "ItemStruct(Vis(pub (crate)) struct S ;)"},
          {"pub(self) struct S;", "ItemStruct(Vis(pub (self)) struct S ;)"},
          {"pub(super) struct S;", "ItemStruct(Vis(pub (super)) struct S ;)"},
          {"pub(in crate::a) struct S;", "ItemStruct(Vis(pub (in Path(crate : : a))) struct S ;)"},
          {"crate struct S;", "ItemStruct(Vis(crate) struct S ;)"},
          // Tuple field types after `pub` are no restriction.
          {"struct S(pub (A, B), pub (crate::C), pub(crate) D);",
           "ItemStruct(struct S Fields((Field(Vis(pub) TypeTuple((TypePath(Path(A)) , TypePath(Path(B))))) , "
           "Field(Vis(pub) TypeParen((TypePath(Path(crate : : C))))) , Field(Vis(pub (crate)) "
           "TypePath(Path(D))))) ;)"},
      },
      [](ParseStream& s) { return parse_item(s); });
}

TEST(GrammarItems, MembersOfTraitsImplsAndBlocks) {
  SourceMap map;
  TokenBuffer toks = lex_or_die(
      "impl<T> X<T> { pub(crate) default unsafe fn f(&'a mut self) {} const fn g(self: Box<Self>) {} "
      "type A<'a> = &'a T where Self: 'a; m!(); }",
      map);
  Result<Node> r = parse_item_all(toks);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The braces are the last child of the impl, and their children are the members with no
  // separators between them.
  const Node& body = r->kids.back();
  ASSERT_EQ(body.kids.size(), 4u);
  // `unsafe` does not show here because it belongs to the Signature, while `pub(crate)` and
  // `default` stay with the item.
  EXPECT_EQ(layout(body.kids[0]), "Vis default Signature Block");
  // `const` does not make this a constant: the `fn` after it decides the kind of item.
  EXPECT_EQ(kind_name(body.kids[1].kind), "ItemFn");
  // The where clause is read after the aliased type and keeps that place among the children.
  EXPECT_EQ(layout(body.kids[2]), "type A Generics = TypeRef WhereClause ;");
  EXPECT_EQ(layout(body.kids[3]), "Macro ;");

  SourceMap map2;
  TokenBuffer toks2 = lex_or_die("trait T { fn f(u8, &str); fn g(&self, x: u8) -> u8 { x } }", map2);
  Result<Node> t = parse_item_all(toks2);
  ASSERT_TRUE(t.ok()) << t.error().message();
  // A 2015 method without parameter patterns.
  EXPECT_EQ(shape(Signature(ItemFn(t->kids.back().kids[0]).sig()).params()),
            "(FnArg(TypePath(Path(u8))) , FnArg(TypeRef(& TypePath(Path(str)))))");
}

TEST(GrammarItems, SignatureAccessors) {
  SourceMap map;
  TokenBuffer toks = lex_or_die(
      "pub const async unsafe extern \"C\" fn run<'a, T: Clone>(&'a mut self, #[attr] mut x: u8, "
      "(a, b): (u8, u8), _: T) -> impl Fn(u8) -> u8 + Send where T: Copy { x }",
      map);
  Result<Node> r = parse_item_all(toks);
  ASSERT_TRUE(r.ok()) << r.error().message();
  const Node& item = *r;
  // The views are wrapped around nodes of the parsed tree: ItemFn finds the signature node, and
  // Signature finds the parts inside it.
  const Signature sig{ItemFn(item).sig()};
  // `pub` is missing since it is a child of the item. `extern "C"` is one Abi node, the parameters
  // are one Group, and the arrow is two punctuation leaves.
  EXPECT_EQ(layout(sig.node()), "const async unsafe Abi fn run Generics Group - > TypeImpl WhereClause");
  EXPECT_EQ(sig.name().text, "run");
  // Counting from 1, `pub const async unsafe extern "C" fn ` takes 37 columns, so the name starts
  // at 38.
  EXPECT_EQ(map.at(sig.name().span), "1:38");
  ASSERT_NE(sig.output(), nullptr);
  // The whole of `impl Fn(u8) -> u8 + Send` is the return type; the inner arrow belongs to the
  // bound `Fn(u8) -> u8`.
  EXPECT_EQ(sig.output()->kind, NodeKind::TypeImpl);
  std::vector<FnArg<const Node>> in;
  for (const Node& a : sig.inputs()) in.emplace_back(a);
  // The parameter group also holds the commas, which inputs() passes over.
  ASSERT_EQ(in.size(), 4u);
  // An argument is either a receiver or a typed pattern, and the accessor for the other form gives
  // null, so callers have to test before they dereference.
  EXPECT_NE(in[0].receiver(), nullptr);
  EXPECT_EQ(in[0].typed(), nullptr);
  EXPECT_EQ(shape(in[0].node()), "FnArg(Receiver(& 'a mut self))");
  EXPECT_EQ(in[1].receiver(), nullptr);
  ASSERT_NE(in[1].typed(), nullptr);
  const PatType pt(*in[1].typed());
  // The attribute is a child of the argument and not of the pattern inside it.
  EXPECT_EQ(layout(in[1].node()), "Attr PatType");
  // The name is found past the `mut` in front of it.
  EXPECT_EQ(PatIdent(pt.pat()).name().text, "x");
  ASSERT_NE(pt.ty(), nullptr);
  EXPECT_EQ(shape(*pt.ty()), "TypePath(Path(u8))");
  EXPECT_EQ(PatType(*in[2].typed()).pat().kind, NodeKind::PatTuple);
  EXPECT_EQ(PatType(*in[3].typed()).pat().kind, NodeKind::PatWild);
  ASSERT_NE(fn_body(ItemFn(item)), nullptr);
  EXPECT_EQ(fn_body(ItemFn(item))->kind, NodeKind::Block);

  SourceMap map2;
  TokenBuffer decl = lex_or_die("fn f(self: Box<Self>, r: &mut T);", map2);
  Result<Node> d = parse_item_all(decl);
  ASSERT_TRUE(d.ok()) << d.error().message();
  const Node& decl_fn = *d;
  // A function that ends in `;` has no body and one without an arrow has no output; both are
  // reported as null, not as empty nodes.
  EXPECT_EQ(fn_body(ItemFn(decl_fn)), nullptr);
  EXPECT_EQ(Signature(ItemFn(decl_fn).sig()).output(), nullptr);
  std::vector<FnArg<const Node>> in2;
  for (const Node& a : Signature(ItemFn(decl_fn).sig()).inputs()) in2.emplace_back(a);
  ASSERT_EQ(in2.size(), 2u);
  // `self: Box<Self>` looks like a typed pattern but is read as a receiver that carries its type.
  EXPECT_EQ(shape(in2[0].node()),
            "FnArg(Receiver(self : TypePath(Path(PathSegment(Box GenericArgs(< "
            "GenericArg(TypePath(Path(Self))) >))))))");
  // The element of `&mut T` is `T`, with the `mut` left out.
  EXPECT_EQ(TypeRef(*PatType(*in2[1].typed()).ty()).elem().kind, NodeKind::TypePath);
}

TEST(GrammarItems, MacroAccessors) {
  SourceMap map;
  TokenBuffer toks = lex_or_die("macro_rules! name { ($x:expr) => { $x }; } ::a::b::vec![1]; m!{}", map);
  Result<Node> r = parse_file_all(toks);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The `;` after `vec![1]` must go with its macro, or there would be more than three items here.
  ASSERT_EQ(r->kids.size(), 3u);
  // A macro in item position is wrapped in an item node, with the Macro as its first child.
  Node& rules = r->kids[0].kids[0];
  // The word between `!` and the braces, the name being defined, is a child of the Macro itself.
  EXPECT_EQ(layout(rules), "Path ! name Group");
  // Only the last name of the path is returned, so `::a::b::vec` below gives `vec`.
  EXPECT_EQ(last_segment(Macro(rules)), "macro_rules");
  EXPECT_EQ(Macro(rules).body().tok.delim, Delimiter::Brace);
  Node& vec = r->kids[1].kids[0];
  EXPECT_EQ(last_segment(Macro(vec)), "vec");
  EXPECT_EQ(shape(Macro(vec).path()), "Path(: : a : : b : : vec)");
  EXPECT_EQ(shape(Macro(vec).body()), "[1]");
  // Braces end a macro item by themselves, so no `;` follows.
  EXPECT_EQ(layout(r->kids[2]), "Macro");
}

// Nesting far beyond the bound ends in an error, not in a stack overflow.
TEST(GrammarNesting, DeepInputIsRefused) {
  // Well above the bound, while the 900 levels at the end of this test must still be accepted.
  const int n = 50000;
  auto repeat = [](const char* s, int k) {
    std::string out;
    for (int i = 0; i < k; ++i) out += s;
    return out;
  };
  struct Case {
    // The sources are put together at run time, so the case has to own its text.
    std::string src;
    int reader;  // 0 type, 1 pattern, 2 file
  };
  // `&` and `Vec<` open no delimiter group, so the bound has to count the nesting of the readers
  // themselves and not just that of groups. The lexer runs first and must get through all 50000
  // open delimiters, since the error is expected from the reader.
  const std::vector<Case> cases = {
      {repeat("&", n) + "u8", 0},
      {repeat("Vec<", n) + "u8" + repeat(">", n), 0},
      {repeat("(", n) + "u8" + repeat(")", n), 0},
      {repeat("&", n) + "x", 1},
      {repeat("[", n) + "x" + repeat("]", n), 1},
      {repeat("mod a { ", n) + repeat("}", n), 2},
      {repeat("Foo { a: ", n) + "x" + repeat(" }", n), 1},
  };
  for (const Case& c : cases) {
    // Twelve characters are enough to recognise a case; the full sources run to hundreds of
    // thousands.
    SCOPED_TRACE(c.src.substr(0, 12));
    SourceMap map;
    TokenBuffer toks = lex_or_die(c.src, map);
    Result<Node> r = c.reader == 0   ? parse_type_all(toks)
                     : c.reader == 1 ? read_all(toks, [](ParseStream& s) { return parse_pat(s); })
                                     : parse_file_all(toks);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "nesting too deep");
  }
  // Below the bound, nesting is fine.
  SourceMap map;
  TokenBuffer toks = lex_or_die(repeat("Vec<", 900) + "u8" + repeat(">", 900), map);
  Result<Node> r = parse_type_all(toks);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE(same_tokens(print(*r), toks, true));
}

// Readers that try an expression and fall back give the nesting levels of
// the failed try back: many of them in a row do not add up.
TEST(GrammarNesting, FailedTriesLeaveNoDepth) {
  std::string src;
  // Each attribute value enters a parenthesis as an expression, fails at the missing operand after
  // `+`, and is then kept as tokens. If a failed try held on to its levels, 3000 of them would
  // have piled up by the time the function is read.
  for (int i = 0; i < 3000; ++i) src += "#[a = (1 +)] ";
  // Nested types and calls make the readers go down again after all the failed tries.
  src += "fn f() -> Vec<Vec<u8>> { g(h([1])) }";
  SourceMap map;
  TokenBuffer toks = lex_or_die(src, map);
  Result<Node> r = parse_item_all(toks);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Shows that the fallback was really taken, without which the test would prove nothing about
  // failed tries.
  EXPECT_EQ(shape(r->kids[0]), "Attr(# [MetaNameValue(Path(a) = Tokens((1 +)))])");
}

TEST(GrammarNodes, SpanAndText) {
  SourceMap map;
  TokenBuffer toks = lex_or_die("  #[a] pub fn f() {}", map);
  Result<Node> r = parse_item_all(toks);
  ASSERT_TRUE(r.ok());
  // The span of a node is its first token tree's: `#` here.
  EXPECT_EQ(map.at(node_span(*r)), "1:3");
  // A group's span is the whole group's.
  EXPECT_EQ(node_span(r->kids[0].kids[1]), r->kids[0].kids[1].tok.span);
  // A node without children has no token to take a span from.
  EXPECT_EQ(node_span(Node(NodeKind::Vis)), Span::call_site());
  // The text has a blank between any two tokens, delimiters included, whatever the spacing of the
  // source.
  EXPECT_EQ(node_text(*r), "# [ a ] pub fn f ( ) { }");
  // Each predicate is tried on a kind it must accept and on a near neighbour it must refuse.
  // Signature, Abi, FieldPat, Arm and Block are parts of larger nodes and not members of these
  // families, while the wrappers for invisible groups, such as TypeGroup and StmtGroup, are.
  EXPECT_TRUE(is_item(r->kind));
  EXPECT_FALSE(is_item(NodeKind::Signature));
  EXPECT_TRUE(is_type(NodeKind::TypeGroup));
  EXPECT_FALSE(is_type(NodeKind::Abi));
  EXPECT_TRUE(is_pat(NodeKind::PatType));
  EXPECT_FALSE(is_pat(NodeKind::FieldPat));
  EXPECT_TRUE(is_expr(NodeKind::ExprLet));
  EXPECT_FALSE(is_expr(NodeKind::Arm));
  EXPECT_TRUE(is_stmt(NodeKind::StmtGroup));
  EXPECT_FALSE(is_stmt(NodeKind::Block));
  EXPECT_EQ(kind_name(NodeKind::ItemGroup), "ItemGroup");
}

}  // namespace
}  // namespace gulm::syntax
