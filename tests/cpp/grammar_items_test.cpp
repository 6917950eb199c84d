// Readers of attributes, visibility, paths, types, patterns and items.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/grammar.h"
#include "syntax/views.h"
#include "syntax/node.h"
#include "syntax/parse_util.h"
#include "testing.h"

namespace gulm::syntax {
namespace {

// A compact rendering of a tree: a leaf is its text, a lifetime `'a`, a
// group its delimiters around its content (`«…»` for an invisible one), a
// path segment that is only a name that name, any other node
// `Kind(children)`.
std::string shape(const Node& n) {
  // Renders the children of a node with one blank between them, calling `shape` again for each.
  // Punctuation tokens hold one character each, so `::` comes out as `: :` and `->` as `- >` in
  // all expected strings.
  auto join = [](const Node& p) {
    std::string out;
    for (const Node& k : p.kids) {
      if (!out.empty()) out += ' ';
      out += shape(k);
    }
    return out;
  };
  switch (n.kind) {
    case NodeKind::Leaf:
      return n.tok.is_punct() ? std::string(1, n.tok.ch) : n.tok.text.str();
    case NodeKind::Group: {
      static const char* open[] = {"(", "{", "[", "«"};
      static const char* close[] = {")", "}", "]", "»"};
      // The numeric value of the delimiter picks the entry in both tables, so they must keep the
      // order of the enum: round, curly, square, invisible.
      const int d = static_cast<int>(n.tok.delim);
      return open[d] + join(n) + close[d];
    }
    case NodeKind::Lifetime:
      // A lifetime normally has two children, the quote and the name. A single child means that a
      // macro fragment stands there: an invisible group that holds those two, so the name lies one
      // level deeper. `at` throws if the name is missing, where plain indexing would read past the
      // end.
      if (n.kids.size() == 1) return "«'" + n.kids[0].kids.at(1).tok.text + "»";  // a fragment
      return "'" + n.kids.at(1).tok.text;
    case NodeKind::PathSegment:
      // Only a bare name is shortened. A segment with arguments leaves the switch and gets the
      // general form, so `Vec<u8>` prints as `PathSegment(Vec GenericArgs(...))` while `u8` is
      // just `u8`.
      if (n.kids.size() == 1) return n.kids[0].tok.text.str();
      break;
    default:
      break;
  }
  // The form for every kind without a rule of its own; a node with no children prints as its kind
  // and an empty pair of parentheses.
  return std::string(kind_name(n.kind)) + "(" + join(n) + ")";
}

// The children of a node in one line: leaves as text, nodes as kind names.
std::string layout(const Node& n) {
  // Looks one level down only. That suits items, where the order of the parts is in question and
  // the full shape would bury it: `mod m;` gives `mod m ;` and `fn f() {}` gives `Signature
  // Block`.
  std::string out;
  for (const Node& k : n.kids) {
    if (!out.empty()) out += ' ';
    out += k.is_leaf() ? (k.tok.is_punct() ? std::string(1, k.tok.ch) : k.tok.text.str())
                       : std::string(kind_name(k.kind));
  }
  return out;
}

template <class Reader>
Result<Node> read_all(const TokenBuffer& t, Reader reader) {
  // Going through `parse_all` means that the reader has to use up the whole input. A reader that
  // stops early makes the case fail with an error at the first token left over, as `u8 u8` does at
  // 1:4.
  return parse_all(t, [&](ParseStream& s) { return reader(s); });
}

// The expected shape is compared character by character, blanks included.
struct ShapeCase {
  const char* src;
  const char* shape;
};

// Parses each case whole with `reader`, compares its shape, and checks that
// printing gives back the very tokens that were read.
template <class Reader>
void check_shapes(const std::vector<ShapeCase>& cases, Reader reader) {
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.src);
    SourceMap map;
    TokenBuffer toks = lex_or_die(c.src, map);
    Result<Node> r = read_all(toks, reader);
    // A fatal failure in a helper returns from the helper only. The remaining rows of this table
    // are skipped, but the calling test goes on, for instance with its next `check_shapes` call.
    ASSERT_TRUE(r.ok()) << r.error().message() << " at " << map.at(r.error().span());
    EXPECT_EQ(shape(*r), c.shape);
    // The shape leaves out some detail, such as how punctuation was joined, so the printed tokens
    // are compared with the input as well.
    EXPECT_TRUE(same_tokens(print(*r), toks, true)) << node_text(*r);
  }
}

// Both strings must match exactly; a message is not searched for a part.
struct ErrorCase {
  const char* src;
  const char* message;
  const char* at;  // line:col, or "call site"
};

template <class Reader>
void check_errors(const std::vector<ErrorCase>& cases, Reader reader) {
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.src);
    SourceMap map;
    TokenBuffer toks = lex_or_die(c.src, map);
    Result<Node> r = read_all(toks, reader);
    // The shape in the message is evaluated only on failure, when the input parsed after all and a
    // tree is there to print.
    ASSERT_FALSE(r.ok()) << shape(*r);
    EXPECT_EQ(r.error().message(), c.message);
    // The span can be turned into a place only by the map that the source was lexed with, which is
    // why the map lives in the loop body beside the tokens.
    EXPECT_EQ(map.at(r.error().span()), c.at);
  }
}

// Some rows differ by one token and must get different kinds: `(u8)` is a `TypeParen` but `(u8,)`
// a `TypeTuple`, and `Box<Trait + Send>` holds a trait object even without `dyn`. Others check
// that joined punctuation is taken apart: `&&T` is two nested references, and the `>>` of
// `Vec<Vec<u8>>` closes two argument lists.
TEST(GrammarTypes, Forms) {
  // In a qualified path, the part from `<` to the `::` after `>` belongs to `QSelf`, and the
  // `Path` holds only what follows. `<T as Trait>::Assoc` therefore has the path `Assoc`, with the
  // trait's path inside `QSelf`. Generic arguments that are values keep their expression kind, so
  // `-1` is an `ExprUnary` around a literal and `{N}` an `ExprBlock`.
  check_shapes(
      {
          {"u8", "TypePath(Path(u8))"},
          {"::std::vec::Vec<u8>",
           "TypePath(Path(: : std : : vec : : PathSegment(Vec GenericArgs(< GenericArg(TypePath(Path(u8))) >))))"},
          {"Vec::<u8>", "TypePath(Path(PathSegment(Vec : : GenericArgs(< GenericArg(TypePath(Path(u8))) >))))"},
          {"Vec<Vec<u8>>",
           "TypePath(Path(PathSegment(Vec GenericArgs(< GenericArg(TypePath(Path(PathSegment(Vec "
           "GenericArgs(< GenericArg(TypePath(Path(u8))) >))))) >))))"},
          {"<T as Trait>::Assoc",
           "TypePath(QSelf(< TypePath(Path(T)) as Path(Trait) > : :) Path(Assoc))"},
          {"<[T]>::Output", "TypePath(QSelf(< TypeSlice([TypePath(Path(T))]) > : :) Path(Output))"},
          {"Self::Item", "TypePath(Path(Self : : Item))"},
          {"&'a mut T", "TypeRef(& 'a mut TypePath(Path(T)))"},
          {"&&T", "TypeRef(& TypeRef(& TypePath(Path(T))))"},
          {"*const T", "TypePtr(* const TypePath(Path(T)))"},
          {"*mut [u8]", "TypePtr(* mut TypeSlice([TypePath(Path(u8))]))"},
          {"()", "TypeTuple(())"},
          {"(u8,)", "TypeTuple((TypePath(Path(u8)) ,))"},
          {"(u8)", "TypeParen((TypePath(Path(u8))))"},
          {"(u8, i8)", "TypeTuple((TypePath(Path(u8)) , TypePath(Path(i8))))"},
          {"!", "TypeNever(!)"},
          {"_", "TypeInfer(_)"},
          {"fn(u8) -> !", "TypeFn(fn (BareArg(TypePath(Path(u8)))) - > TypeNever(!))"},
          {"unsafe extern \"C\" fn(x: i32, _: u8, ...)",
           "TypeFn(unsafe Abi(extern \"C\") fn (BareArg(x : TypePath(Path(i32))) , "
           "BareArg(_ : TypePath(Path(u8))) , BareArg(. . .)))"},
          {"for<'a> fn(&'a u8)",
           "TypeFn(ForLifetimes(for < GenericParam('a) >) fn (BareArg(TypeRef(& 'a TypePath(Path(u8))))))"},
          {"dyn Trait + 'a + Send",
           "TypeTraitObj(dyn Bounds(Bound(Path(Trait)) + Bound('a) + Bound(Path(Send))))"},
          {"impl Iterator<Item = u8> + Send",
           "TypeImpl(impl Bounds(Bound(Path(PathSegment(Iterator GenericArgs(< "
           "GenericArg(AssocItem(Item = TypePath(Path(u8)))) >)))) + Bound(Path(Send))))"},
          {"Box<Trait + Send>",
           "TypePath(Path(PathSegment(Box GenericArgs(< GenericArg(TypeTraitObj(Bounds(Bound(Path(Trait)) "
           "+ Bound(Path(Send))))) >))))"},
          {"Box<dyn for<'a> Fn(&'a T) -> u8 + Send>",
           "TypePath(Path(PathSegment(Box GenericArgs(< GenericArg(TypeTraitObj(dyn Bounds(Bound("
           "ForLifetimes(for < GenericParam('a) >) Path(PathSegment(Fn ParenArgs((TypeRef(& 'a "
           "TypePath(Path(T)))) - > TypePath(Path(u8)))))) + Bound(Path(Send))))) >))))"},
          {"for<'a> Fn(&'a T)",
           "TypeTraitObj(Bounds(Bound(ForLifetimes(for < GenericParam('a) >) Path(PathSegment(Fn "
           "ParenArgs((TypeRef(& 'a TypePath(Path(T))))))))))"},
          {"impl Sized + use<'a, T>",
           "TypeImpl(impl Bounds(Bound(Path(Sized)) + Bound(use < 'a , T >)))"},
          {"dyn ?Sized + ~const Tr + (Send)",
           "TypeTraitObj(dyn Bounds(Bound(? Path(Sized)) + Bound(~ const Path(Tr)) + "
           "Bound((Bound(Path(Send))))))"},
          // `dyn` without a bound after it names a type, as 2015 code may
          {"(dyn, &dyn, Vec<dyn>, dyn::Tr)",
           "TypeTuple((TypePath(Path(dyn)) , TypeRef(& TypePath(Path(dyn))) , "
           "TypePath(Path(PathSegment(Vec GenericArgs(< GenericArg(TypePath(Path(dyn))) >)))) , "
           "TypePath(Path(dyn : : Tr))))"},
          {"Foo<'a, T, 3, -1, true, {N}>",
           "TypePath(Path(PathSegment(Foo GenericArgs(< GenericArg('a) , GenericArg(TypePath(Path(T))) , "
           "GenericArg(ExprLit(3)) , GenericArg(ExprUnary(- ExprLit(1))) , GenericArg(ExprLit(true)) , "
           "GenericArg(ExprBlock(Block({StmtExpr(ExprPath(Path(N)))}))) >))))"},
          {"Tr<Item: Clone + 'static, Gat<'a> = u8, C = 3>",
           "TypePath(Path(PathSegment(Tr GenericArgs(< GenericArg(AssocItem(Item : Bounds(Bound(Path(Clone)) "
           "+ Bound('static)))) , GenericArg(AssocItem(Gat GenericArgs(< GenericArg('a) >) = "
           "TypePath(Path(u8)))) , GenericArg(AssocItem(C = ExprLit(3))) >))))"},
          {"m!(u8)", "TypeMacro(Macro(Path(m) ! (u8)))"},
          {"[u8; 4]", "TypeArray([TypePath(Path(u8)) ; ExprLit(4)])"},
          {"Option<fn() -> u8>",
           "TypePath(Path(PathSegment(Option GenericArgs(< GenericArg(TypeFn(fn () - > TypePath(Path(u8)))) >))))"},
      },
      [](ParseStream& s) { return parse_type(s); });
}

TEST(GrammarTypes, NoBoundsStopsAtPlus) {
  // `&dyn A + B` is not one type: the reference takes only `dyn A`.
  SourceMap map;
  TokenBuffer toks = lex_or_die("&dyn A + B", map);
  // The stream is built by hand here because `read_all` would turn the unread `+ B` into an error,
  // and the point is to see where the reader stops. The slot and the counter are handed over by
  // address, so they are declared before the streams and outlive them.
  UnexpectedSlot slot;
  DepthCounter depth;
  ParseStream s(toks, &slot, &depth);
  Result<Node> r = parse_type(s);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(shape(*r), "TypeRef(& TypeTraitObj(dyn Bounds(Bound(Path(A)))))");
  // The `+` has to be still unread, left for whoever called the type reader.
  EXPECT_TRUE(s.peek_punct('+'));

  // A second stream over the same buffer begins again at the first token; how far `s` had read
  // does not matter.
  ParseStream s2(toks, &slot, &depth);
  // Drops the `&`, so that the reader is called directly on `dyn A + B`. `parse_type` would take
  // the `+ B` as a further bound there; the variant without bounds has to leave it.
  s2.next();
  Result<Node> r2 = parse_type_no_bounds(s2);
  ASSERT_TRUE(r2.ok());
  EXPECT_EQ(shape(*r2), "TypeTraitObj(dyn Bounds(Bound(Path(A))))");
}

TEST(GrammarLists, SeparatedItemsAndCommas) {
  // One column serves both outcomes: a row that parses compares the children, and a row that fails
  // compares the message and place joined by ` at `. If a row ends the other way than expected,
  // the strings differ and the test still fails. The two counts of an error row are not looked at
  // when it fails as planned.
  const struct {
    const char* src;
    // Comparing the two counts tells whether the list ended in a comma: `A, B` has 2 items and 1
    // comma, `A,` has 1 and 1. A caller needs this to tell `(u8)` from `(u8,)`.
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
    // `parse_separated` appends items and commas to a node that the caller owns. This one never
    // gets a delimiter, so the expected text is put together below and not taken from `shape`.
    Node g(NodeKind::Group);
    // The reader for one item is passed in, so the same list code can serve lists of other things.
    // Here each item is a type.
    Result<grammar_impl::Separated> r = grammar_impl::parse_separated(s, g, parse_type);
    if (!r.ok()) {
      // For `A,,` the place is the second comma, 1:3, where a further type was expected: one comma
      // at the end is fine, two are not.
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

TEST(GrammarTypes, Errors) {
  // An error at the end of the input has no token to point at and gives `call site`, as for
  // `Vec<u8` without its `>`. Otherwise the place is the offending token: in `[u8; 4 5]` the
  // length `4` is complete, so the `5` at column 8 is refused.
  check_errors(
      {
          {"", "unexpected end of input, expected type", "call site"},
          {"&", "unexpected end of input, expected type", "call site"},
          {"*u8", "expected `mut` or `const` keyword in raw pointer type", "1:2"},
          {"Vec<u8", "expected `>`", "call site"},
          {"u8 u8", "unexpected token", "1:4"},
          {"(u8 i8)", "expected `,`", "1:5"},
          {"[u8; 4 5]", "unexpected token, expected `]`", "1:8"},
          {"fn", "unexpected end of input, expected parentheses", "call site"},
          {"a::fn", "expected identifier, found keyword `fn`", "1:4"},
          {"{u8}", "expected type", "1:1"},
          {"1", "expected type", "1:1"},
      },
      [](ParseStream& s) { return parse_type(s); });
}

TEST(GrammarGenerics, ParamsAndWhere) {
  // `U:` is accepted with nothing after the colon, and the node then has no `Bounds` child at all.
  // Code that finds a colon must not count on bounds after it. The const parameters show each form
  // of default: a literal, a negative literal, a block and a plain name, which is an `ExprPath`.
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
  // A second call, because `parse_generics` ends at the `>` and the where clause has a reader of
  // its own. The comma at the end stays in the tree as the last child of the clause. The `for<'b>`
  // stands before the type here and so belongs to the predicate, not to one of its bounds.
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

TEST(GrammarPats, Forms) {
  // A lone name is a `PatIdent` even when it means a constant or variant, as for `None`, since
  // syntax alone cannot tell it from a binding; `B::C` is a `PatPath`. As the end of a range, a
  // lone name is a `PatPath` too, see `A::B..=C`. A leading `|` makes a `PatOr` even around a
  // single alternative. `(x)` is a `PatParen`, but `(..)` is a `PatTuple` without any comma.
  check_shapes(
      {
          {"_", "PatWild(_)"},
          {"x", "PatIdent(x)"},
          {"ref mut x @ Some(_)", "PatIdent(ref mut x @ PatTupleStruct(Path(Some) (PatWild(_))))"},
          {"mut self", "PatIdent(mut self)"},
          {"&mut (a, b)", "PatRef(& mut PatTuple((PatIdent(a) , PatIdent(b))))"},
          {"&&x", "PatRef(& PatRef(& PatIdent(x)))"},
          {"Some(x) | None", "PatOr(PatTupleStruct(Path(Some) (PatIdent(x))) | PatIdent(None))"},
          {"| A", "PatOr(| PatIdent(A))"},
          {"| A | B::C", "PatOr(| PatIdent(A) | PatPath(Path(B : : C)))"},
          {"1..=5", "PatRange(PatLit(1) . . = PatLit(5))"},
          {"'a'..='z'", "PatRange(PatLit('a') . . = PatLit('z'))"},
          {"-5..-1", "PatRange(PatLit(- 5) . . PatLit(- 1))"},
          {"..=9", "PatRange(. . = PatLit(9))"},
          {"0..", "PatRange(PatLit(0) . .)"},
          {"0...9", "PatRange(PatLit(0) . . . PatLit(9))"},
          {"A::B..=C", "PatRange(PatPath(Path(A : : B)) . . = PatPath(Path(C)))"},
          {"x @ 1..=5", "PatIdent(x @ PatRange(PatLit(1) . . = PatLit(5)))"},
          {"b\"abc\"", "PatLit(b\"abc\")"},
          {"-1", "PatLit(- 1)"},
          {"true", "PatLit(true)"},
          {"Foo { a, ref mut b, c: 1, box d, 0: e, .. }",
           "PatStruct(Path(Foo) {FieldPat(a) , FieldPat(ref mut b) , FieldPat(c : PatLit(1)) , "
           "FieldPat(box d) , FieldPat(0 : PatIdent(e)) , . .})"},
          {"Self { x }", "PatStruct(Path(Self) {FieldPat(x)})"},
          {"Foo::Bar(x, ..)", "PatTupleStruct(Path(Foo : : Bar) (PatIdent(x) , PatRest(. .)))"},
          {"[first, rest @ .., last]",
           "PatSlice([PatIdent(first) , PatIdent(rest @ PatRest(. .)) , PatIdent(last)])"},
          {"(..)", "PatTuple((PatRest(. .)))"},
          {"(x)", "PatParen((PatIdent(x)))"},
          {"(x,)", "PatTuple((PatIdent(x) ,))"},
          {"box x", "PatBox(box PatIdent(x))"},
          {"<T as Tr>::C", "PatPath(QSelf(< TypePath(Path(T)) as Path(Tr) > : :) Path(C))"},
          {"Vec::<u8>::NEW",
           "PatPath(Path(PathSegment(Vec : : GenericArgs(< GenericArg(TypePath(Path(u8))) >)) : : NEW))"},
          {"m!(x)", "PatMacro(Macro(Path(m) ! (x)))"},
          {"crate::A", "PatPath(Path(crate : : A))"},
          {"Some(A | B)", "PatTupleStruct(Path(Some) (PatOr(PatIdent(A) | PatIdent(B))))"},
          {"const { 1 }", "PatConst(const Block({StmtExpr(ExprLit(1))}))"},
      },
      [](ParseStream& s) { return parse_pat(s); });
}

TEST(GrammarPats, SingleRefusesAlternatives) {
  // The single reader takes `A` and stops without an error. The refusal comes from `read_all`,
  // which finds the `|` at column 3 still unread.
  check_errors({{"A | B", "unexpected token", "1:3"}}, [](ParseStream& s) { return parse_pat_single(s); });
  // These go through `parse_pat`, which does take alternatives, so the errors come from inside the
  // pattern. `..=` with no end is refused, although `0..` is a valid pattern.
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
  // The surrounding text is lexed in one piece with a placeholder word in it, because `before` may
  // open a delimiter that only `after` closes. `Some(` alone would be unbalanced. Neither part may
  // contain the placeholder as a word of its own, or the fragment would be put in there too.
  TokenBuffer outer = lex_or_die(std::string(before) + " __fragment__ " + after, map);
  TokenBuffer fragment = lex_or_die(inner, map);
  TokenBuffer out;
  // The walk reaches tokens at every depth, so a placeholder inside parentheses or braces is found
  // like one at the top. All other tokens are copied unchanged.
  for (const Token& t : outer.tokens()) {
    if (!t.is_ident("__fragment__")) {
      out.push(t);
      continue;
    }
    // An empty `inner` still leaves an empty group in the output. One case relies on this: it
    // stands for a visibility fragment that matched nothing.
    size_t g = out.open_group(Delimiter::None);
    out.append(fragment);
    out.close_group(g);
  }
  return out;
}

// The same group has to be read by what can stand at its place. `Tr` in a group is a `TypeGroup`
// after `impl<T>`, a bound inside a bound after `T:`, and a `TypeGroup` again after `T: ?`.
TEST(GrammarGroups, InvisibleGroupsHoldFragments) {
  // The text is cut in three so that the fragment can be put into its invisible group between the
  // other two parts.
  struct Case {
    const char* before;
    const char* inner;
    const char* after;
    int reader;  // 0 type, 1 pattern, 2 item, 3 block
    const char* shape;
  };
  // A group holding several items becomes one `ItemGroup`, while a group before an item is taken
  // as its visibility, even when it is empty. In the lifetime rows, `«'a»` in the expected text
  // marks a lifetime that came in a group and a plain `'a` one written directly, so `break` and
  // `continue` in the last row can be told apart.
  const std::vector<Case> cases = {
      {"Vec<", "u8", ">", 0,
       "TypePath(Path(PathSegment(Vec GenericArgs(< GenericArg(TypeGroup(«TypePath(Path(u8))»)) >))))"},
      {"Some(", "x", ")", 1, "PatTupleStruct(Path(Some) (PatGroup(«PatIdent(x)»)))"},
      {"", "fn f() {} struct S;", "", 2,
       "ItemGroup(«ItemFn(Signature(fn f ()) Block({})) ItemStruct(struct S ;)»)"},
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
    // Marks the fragment in the trace, since the bare source would look the same as a case without
    // any group.
    SCOPED_TRACE(std::string(c.before) + "«" + c.inner + "»" + c.after);
    SourceMap map;
    TokenBuffer toks = with_none_group(c.before, c.inner, c.after, map);
    // Numbers stand in for the readers because their functions differ in kind: three take a whole
    // buffer, while the pattern reader works on a stream and has to go through `read_all`. Any
    // number other than 0, 1 and 2 reads a block.
    Result<Node> r = c.reader == 0   ? parse_type_all(toks)
                     : c.reader == 1 ? read_all(toks, [](ParseStream& s) { return parse_pat(s); })
                     : c.reader == 2 ? parse_item_all(toks)
                                     : parse_block_all(toks);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(shape(*r), c.shape);
    EXPECT_TRUE(same_tokens(print(*r), toks, true));
  }
}

TEST(GrammarAttrs, MetaForms) {
  SourceMap map;
  TokenBuffer toks = lex_or_die(
      "#[doc = \"x\"] #[cfg(all(a, b))] #[rustfmt::skip] #[unsafe(no_mangle)] #[path = 1 +]", map);
  Result<NodeList> r = parse_outer_attrs_all(toks);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Fatal, because the lines below index all five attributes.
  ASSERT_EQ(r->size(), 5u);
  EXPECT_EQ(shape((*r)[0]), "Attr(# [MetaNameValue(Path(doc) = ExprLit(\"x\"))])");
  // The arguments of a list are not parsed further: `all (a , b)` is plain tokens in a group, and
  // reading its meaning is left to later code.
  EXPECT_EQ(shape((*r)[1]), "Attr(# [MetaList(Path(cfg) (all (a , b)))])");
  EXPECT_EQ(shape((*r)[2]), "Attr(# [MetaPath(Path(rustfmt : : skip))])");
  EXPECT_EQ(shape((*r)[3]), "Attr(# [MetaList(Path(unsafe) (no_mangle))])");
  // A value that is no expression is kept as tokens.
  EXPECT_EQ(shape((*r)[4]), "Attr(# [MetaNameValue(Path(path) = Tokens(1 +))])");

  SourceMap map2;
  TokenBuffer inner = lex_or_die("#![allow(x)] #[inline] fn f() {}", map2);
  Result<Node> file = parse_file_all(inner);
  ASSERT_TRUE(file.ok()) << file.error().message();
  // `#![allow(x)]` belongs to the file and is its first child, while `#[inline]` belongs to the
  // function and shows up in the function's own layout below.
  EXPECT_EQ(layout(*file), "Attr ItemFn");
  // The `!` is kept as a child between the `#` and the brackets. The group is therefore the third
  // child of an inner attribute but the second of an outer one.
  EXPECT_EQ(shape(file->kids[0]), "Attr(# ! [MetaList(Path(allow) (x))])");
  EXPECT_EQ(layout(file->kids[1]), "Attr Signature Block");
}

TEST(GrammarVis, Restrictions) {
  // Only the form with `in` contains a `Path` node; `crate`, `self` and `super` in the parentheses
  // stay plain words. The old form `crate struct S;` is a visibility without `pub`, so code that
  // looks for the word `pub` would miss it.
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

TEST(GrammarItems, Layouts) {
  // The kind is given beside the layout because `layout` prints only the children, never the kind
  // of the item itself.
  struct Case {
    const char* src;
    NodeKind kind;
    const char* layout;
  };
  // Several rows turn on what follows `impl`. With a `for`, the part before it is a `Path`;
  // without one it is a type, so `impl !Tr {}` holds a `TypePath`. A `!` directly before the body
  // is the never type, not a negation. The `<` in `impl <T as A>::B {}` opens a qualified path,
  // not generics. The place of the where clause varies as well: before the fields of a struct with
  // braces, after those of a tuple struct, and after the value of a `const`.
  const std::vector<Case> cases = {
      {"fn f() {}", NodeKind::ItemFn, "Signature Block"},
      {"pub(crate) const unsafe fn f();", NodeKind::ItemFn, "Vis Signature ;"},
      {"default fn f() {}", NodeKind::ItemFn, "default Signature Block"},
      {"pub default async unsafe extern \"C\" fn f() {}", NodeKind::ItemFn, "Vis default Signature Block"},
      {"impl<T> !Send for X<T> {}", NodeKind::ItemImpl, "impl Generics ! Path for TypePath Group"},
      {"unsafe impl<T: Send> Send for X<T> where T: Sync {}", NodeKind::ItemImpl,
       "unsafe impl Generics Path for TypePath WhereClause Group"},
      {"default impl<T> Tr for T {}", NodeKind::ItemImpl, "default impl Generics Path for TypePath Group"},
      {"impl dyn Any + Send {}", NodeKind::ItemImpl, "impl TypeTraitObj Group"},
      {"impl <T as A>::B {}", NodeKind::ItemImpl, "impl TypePath Group"},
      {"impl<T> Fn(T) -> u8 for X {}", NodeKind::ItemImpl, "impl Generics Path for TypePath Group"},
      {"impl ! {}", NodeKind::ItemImpl, "impl TypeNever Group"},
      {"impl !Tr {}", NodeKind::ItemImpl, "impl ! TypePath Group"},
      {"pub unsafe auto trait Tr: Sized + 'static where Self: Copy { fn f(&self) -> u8; type A: Clone = u8; "
       "const C: u8 = 1; }",
       NodeKind::ItemTrait, "Vis unsafe auto trait Tr : Bounds WhereClause Group"},
      {"trait Alias<T> = Iterator<Item = T> + Send;", NodeKind::ItemTraitAlias,
       "trait Alias Generics = Bounds ;"},
      {"mod m;", NodeKind::ItemMod, "mod m ;"},
      {"pub mod m { #![allow(x)] use super::*; }", NodeKind::ItemMod, "Vis mod m Group"},
      {"unsafe mod m {}", NodeKind::ItemMod, "unsafe mod m Group"},
      {"const _: () = ();", NodeKind::ItemConst, "const _ : TypeTuple = ExprTuple ;"},
      {"const C<T>: u8 = 1 where T: X;", NodeKind::ItemConst,
       "const C Generics : TypePath = ExprLit WhereClause ;"},
      {"static mut X: u8 = 1;", NodeKind::ItemStatic, "static mut X : TypePath = ExprLit ;"},
      {"struct Unit;", NodeKind::ItemStruct, "struct Unit ;"},
      {"pub struct S<T> where T: X { pub a: T, b: u8 }", NodeKind::ItemStruct,
       "Vis struct S Generics WhereClause Fields"},
      {"struct W<T>(T) where T: X;", NodeKind::ItemStruct, "struct W Generics Fields WhereClause ;"},
      {"enum E<T> { A = 1, B(T), C { x: u8 }, }", NodeKind::ItemEnum, "enum E Generics Group"},
      {"union U { a: u8, b: f32 }", NodeKind::ItemUnion, "union U Fields"},
      {"type A<'a> where Self: 'a = &'a u8;", NodeKind::ItemType, "type A Generics WhereClause = TypeRef ;"},
      {"type B: Clone + Send where Self: Sized;", NodeKind::ItemType, "type B : Bounds WhereClause ;"},
      {"use std::{io, fmt::{self, Display as D}};", NodeKind::ItemUse, "use UseTree ;"},
      {"extern crate alloc as a;", NodeKind::ItemExternCrate, "extern crate alloc as a ;"},
      {"extern crate self as _me;", NodeKind::ItemExternCrate, "extern crate self as _me ;"},
      {"extern \"C\" { fn f(x: i32, ...) -> i32; static X: u8; safe fn g(); unsafe static mut Y: u8; type T; }",
       NodeKind::ItemForeignMod, "Abi Group"},
      {"unsafe extern \"C\" {}", NodeKind::ItemForeignMod, "unsafe Abi Group"},
      {"macro_rules! m { () => {} }", NodeKind::ItemMacro, "Macro"},
      {"m!(x);", NodeKind::ItemMacro, "Macro ;"},
      {"a::m! { x }", NodeKind::ItemMacro, "Macro"},
      {"macro m($x:expr) { $x }", NodeKind::ItemVerbatim, "macro m Group Group"},
      {"pub macro n { () => {} }", NodeKind::ItemVerbatim, "Vis macro n Group"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    SourceMap map;
    TokenBuffer toks = lex_or_die(c.src, map);
    Result<Node> r = parse_item_all(toks);
    ASSERT_TRUE(r.ok()) << r.error().message() << " at " << map.at(r.error().span());
    // Compared by name so that a failure shows readable kinds instead of numbers.
    EXPECT_EQ(kind_name(r->kind), kind_name(c.kind));
    // On a mismatch the full shape is printed too, since one line of kind names is often too
    // little to see what went wrong.
    EXPECT_EQ(layout(*r), c.layout) << shape(*r);
    EXPECT_TRUE(same_tokens(print(*r), toks, true));
  }
}

TEST(GrammarItems, MembersOfTraitsImplsAndBlocks) {
  SourceMap map;
  TokenBuffer toks = lex_or_die(
      "impl<T> X<T> { pub(crate) default unsafe fn f(&'a mut self) {} const fn g(self: Box<Self>) {} "
      "type A<'a> = &'a T where Self: 'a; m!(); }",
      map);
  Result<Node> r = parse_item_all(toks);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The body is the last child whatever comes before it, so the test need not know how many parts
  // the header has.
  const Node& body = r->kids.back();
  ASSERT_EQ(body.kids.size(), 4u);
  // Members of an `impl` use the same item nodes as items at the top level, with the visibility
  // first and `default` after it.
  EXPECT_EQ(layout(body.kids[0]), "Vis default Signature Block");
  EXPECT_EQ(kind_name(body.kids[1].kind), "ItemFn");
  // In this row the where clause follows the type and so comes after `=` in the tree; the
  // top-level alias in the table above has it before. The children keep the order of the source,
  // so a reader must look for the clause by kind and not by position.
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
  // The accessors are thin views over nodes that `r` owns; the tree must stay alive as long as
  // they are used. The item is taken as const, which is why the argument views below are over
  // `const Node`.
  const Signature sig{ItemFn(item).sig()};
  // `pub` is missing from the list because the visibility is a child of the item. The qualifiers
  // from `const` to the ABI belong to the signature.
  EXPECT_EQ(layout(sig.node()), "const async unsafe Abi fn run Generics Group - > TypeImpl WhereClause");
  EXPECT_EQ(sig.name().text, "run");
  // Column 38 is the `r` of `run`, after `pub const async unsafe extern "C" fn `: the name keeps
  // its own span, not that of the function's first token.
  EXPECT_EQ(map.at(sig.name().span), "1:38");
  ASSERT_NE(sig.output(), nullptr);
  EXPECT_EQ(sig.output()->kind, NodeKind::TypeImpl);
  // Collected into a vector so that the arguments can be counted and reached by index.
  std::vector<FnArg<const Node>> in;
  for (const Node& a : sig.inputs()) in.emplace_back(a);
  ASSERT_EQ(in.size(), 4u);
  // A parameter is either a receiver or typed, and the accessor for the other form returns null.
  // Callers have to test before they dereference.
  EXPECT_NE(in[0].receiver(), nullptr);
  EXPECT_EQ(in[0].typed(), nullptr);
  EXPECT_EQ(shape(in[0].node()), "FnArg(Receiver(& 'a mut self))");
  EXPECT_EQ(in[1].receiver(), nullptr);
  ASSERT_NE(in[1].typed(), nullptr);
  const PatType pt(*in[1].typed());
  // The attribute is a child of the `FnArg`, beside the `PatType` and not inside it. Replacing the
  // pattern or the type thus leaves the attribute in place.
  EXPECT_EQ(layout(in[1].node()), "Attr PatType");
  // The pattern is `mut x`, and the name has to come out as `x` without the `mut`.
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
  // A declaration that ends in `;` has no body and one without `->` has no output; both accessors
  // say so with null.
  EXPECT_EQ(fn_body(ItemFn(decl_fn)), nullptr);
  EXPECT_EQ(Signature(ItemFn(decl_fn).sig()).output(), nullptr);
  std::vector<FnArg<const Node>> in2;
  for (const Node& a : Signature(ItemFn(decl_fn).sig()).inputs()) in2.emplace_back(a);
  ASSERT_EQ(in2.size(), 2u);
  // `self: Box<Self>` still counts as a receiver although it has a written type, and that type is
  // kept inside the `Receiver` node.
  EXPECT_EQ(shape(in2[0].node()), "FnArg(Receiver(self : TypePath(Path(PathSegment(Box GenericArgs(< "
                                  "GenericArg(TypePath(Path(Self))) >))))))");
  EXPECT_EQ(TypeRef(*PatType(*in2[1].typed()).ty()).elem().kind, NodeKind::TypePath);
}

TEST(GrammarItems, MacroAccessors) {
  SourceMap map;
  TokenBuffer toks = lex_or_die("macro_rules! name { ($x:expr) => { $x }; } ::a::b::vec![1]; m!{}", map);
  Result<Node> r = parse_file_all(toks);
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ(r->kids.size(), 3u);
  // The item wraps the macro call, so one more step down is needed to reach the `Macro` node.
  // Attributes or a visibility would come first and shift this index; the source here has none.
  Node& rules = r->kids[0].kids[0];
  // `macro_rules!` is read as an ordinary macro call with one extra child: the name of the new
  // macro, between the `!` and the body.
  EXPECT_EQ(layout(rules), "Path ! name Group");
  EXPECT_EQ(last_segment(Macro(rules)), "macro_rules");
  EXPECT_EQ(Macro(rules).body().tok.delim, Delimiter::Brace);
  Node& vec = r->kids[1].kids[0];
  // The name is the last segment however long the path is, so `::a::b::vec![1]` is found under
  // `vec`. Code that goes by this name does not see which crate was meant.
  EXPECT_EQ(last_segment(Macro(vec)), "vec");
  EXPECT_EQ(shape(Macro(vec).path()), "Path(: : a : : b : : vec)");
  EXPECT_EQ(shape(Macro(vec).body()), "[1]");
  // A call with braces needs no `;` to end it, so the item has the `Macro` as its only child,
  // whereas one in parentheses or brackets needs the `;`.
  EXPECT_EQ(layout(r->kids[2]), "Macro");
}

TEST(GrammarItems, Errors) {
  // The row `m!()` is the counterpart of the brace form: its missing `;` is an error. An attribute
  // or `pub` with nothing after it is refused as well, so neither can be left hanging at the end
  // of a file. In `impl X for {}` the `for` has been read, so the body at column 12 is reported as
  // a missing type.
  check_errors(
      {
          {"struct", "unexpected end of input, expected identifier", "call site"},
          {"fn f()", "unexpected end of input, expected `;` or `{`", "call site"},
          {"pub", "unexpected end of input, expected item", "call site"},
          {"let x = 1;", "expected item", "1:1"},
          {"struct S { a: u8 b: u8 }", "expected `,`", "1:18"},
          {"fn fn() {}", "expected identifier, found keyword `fn`", "1:4"},
          {"impl X for {}", "expected type", "1:12"},
          {"#[inline]", "unexpected end of input, expected item", "call site"},
          {"m!()", "expected `;`", "call site"},
          {"use;", "expected identifier", "1:4"},
          {"struct S<T T>;", "expected `>`", "1:12"},
          {"enum E { A B }", "expected `,`", "1:12"},
      },
      [](ParseStream& s) { return parse_item(s); });
}

// Nesting far beyond the bound ends in an error, not in a stack overflow.
TEST(GrammarNesting, DeepInputIsRefused) {
  // Well above the 900 levels that must still parse at the end of this test.
  const int n = 50000;
  auto repeat = [](const char* s, int k) {
    std::string out;
    for (int i = 0; i < k; ++i) out += s;
    return out;
  };
  // Holds a `std::string` because the sources are built at run time; a plain pointer would be left
  // dangling.
  struct Case {
    std::string src;
    int reader;  // 0 type, 1 pattern, 2 file
  };
  // Each row drives a different recursion: references, generic arguments, parentheses, reference
  // and slice patterns, nested modules and struct patterns. Apart from their depth the sources are
  // well formed, so a reader that failed to count its levels would keep recursing and not stop at
  // some other error.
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
    SCOPED_TRACE(c.src.substr(0, 12));
    SourceMap map;
    TokenBuffer toks = lex_or_die(c.src, map);
    // Types and files have entry points that take a whole buffer; patterns go through `read_all`.
    Result<Node> r = c.reader == 0   ? parse_type_all(toks)
                     : c.reader == 1 ? read_all(toks, [](ParseStream& s) { return parse_pat(s); })
                                     : parse_file_all(toks);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "nesting too deep");
  }
  // Below the bound, nesting is fine.
  SourceMap map;
  // The other side of the bound. Each level of `Vec<` passes through a type, a path, a segment and
  // an argument list, and 900 of them have to fit.
  TokenBuffer toks = lex_or_die(repeat("Vec<", 900) + "u8" + repeat(">", 900), map);
  Result<Node> r = parse_type_all(toks);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE(same_tokens(print(*r), toks, true));
}

// Readers that try an expression and fall back give the nesting levels of
// the failed try back: many of them in a row do not add up.
TEST(GrammarNesting, FailedTriesLeaveNoDepth) {
  std::string src;
  // The value `(1 +)` fails inside the parentheses, when the expression reader has already gone
  // down at least one level. If a failed try kept its levels, they would pile up over the 3000
  // attributes of this one item.
  for (int i = 0; i < 3000; ++i) src += "#[a = (1 +)] ";
  // Comes last on purpose: the nested type and calls need free levels of their own, and they are
  // read after all the failed tries.
  src += "fn f() -> Vec<Vec<u8>> { g(h([1])) }";
  SourceMap map;
  TokenBuffer toks = lex_or_die(src, map);
  Result<Node> r = parse_item_all(toks);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The fallback keeps the value as tokens with its group intact, so nothing of the source is lost
  // when the try fails.
  EXPECT_EQ(shape(r->kids[0]), "Attr(# [MetaNameValue(Path(a) = Tokens((1 +)))])");
}

TEST(GrammarNodes, SpanAndText) {
  SourceMap map;
  // The two leading blanks put the first token at column 3, so a span that merely pointed at the
  // start of the text would be noticed.
  TokenBuffer toks = lex_or_die("  #[a] pub fn f() {}", map);
  Result<Node> r = parse_item_all(toks);
  ASSERT_TRUE(r.ok());
  // The span of a node is its first token tree's: `#` here.
  EXPECT_EQ(map.at(node_span(*r)), "1:3");
  // A group's span is the whole group's.
  EXPECT_EQ(node_span(r->kids[0].kids[1]), r->kids[0].kids[1].tok.span);
  // A node without any token has no place to report and falls back to the call site, so asking for
  // the span of an empty visibility is allowed.
  EXPECT_EQ(node_span(Node(NodeKind::Vis)), Span::call_site());
  // The text is made from the tokens with a blank between them, not cut from the source. It is not
  // fit for comparing with what the user wrote.
  EXPECT_EQ(node_text(*r), "# [ a ] pub fn f ( ) { }");
  // Each test of a family is tried on one kind inside it and one that lies close by but outside.
  // `PatType` counts as a pattern while `FieldPat`, only a part of one, does not; in the same way
  // `Arm` is no expression and `Block` no statement. Code that picks nodes by family depends on
  // these borders.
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
