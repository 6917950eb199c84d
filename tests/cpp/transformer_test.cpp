// The body rewriter: calls under `?` take the input, errors are converted,
// and `switch!` / `parse_…!` bodies get the context prefix.
#include <gtest/gtest.h>

#include "expand/transformer.h"
#include "syntax/read/grammar.h"
#include "syntax/lex/lexer.h"
#include "testing.h"

namespace gulm::expand {
namespace {

using syntax::Node;
using syntax::SourceMap;
using syntax::Span;
using syntax::Token;
using syntax::TokenBuffer;

// The text of `src` as the lexer tokenises it, so that the comparison
// ignores layout.
std::string norm(std::string_view src) {
  SourceMap map;
  return syntax::to_string(syntax::lex_or_die(src, map));
}

Node parse_with(syntax::Result<Node> (*reader)(const TokenBuffer&), std::string_view src, SourceMap& map) {
  syntax::Result<Node> r = reader(syntax::lex_or_die(src, map));
  if (!r.ok()) {
    ADD_FAILURE() << "cannot parse `" << src << "`: " << r.error().message();
    return Node();
  }
  return std::move(r).value();
}

// A transformer for the input `input` and the output `Result<&'a str, I>`.
// Both are lexed from sources of their own (`input` at 1:3, `Result` at
// 1:1); the code under test starts on line 2, so the spans never meet.
ParserTransformer make_transformer(SourceMap& map) {
  Node input = parse_with(syntax::parse_expr_all, "  input", map);
  Node output = parse_with(syntax::parse_type_all, "Result<&'a str, I>", map);
  return ParserTransformer(std::move(input), std::move(output));
}

std::string rewrite_expr(std::string_view src) {
  SourceMap map;
  ParserTransformer t = make_transformer(map);
  Node e = parse_with(syntax::parse_expr_all, src, map);
  t.visit(e);
  return syntax::node_text(e);
}

constexpr const char* kPrefix = "[ ____parse_parser_info ; input ; ____parse_parse_marker ; Result<&'a str, I> ]";

// `OPERAND . map_err :: < _ , fn ( _ ) -> _ > ( | e | e . into ( ) )`
std::string me(std::string_view operand) {
  return std::string(operand) + " . map_err :: < _ , fn ( _ ) -> _ > ( | e | e . into ( ) )";
}

std::string with_prefix(std::string_view head, std::string_view body, std::string_view tail) {
  return std::string(head) + " " + kPrefix + " " + std::string(body) + " " + std::string(tail);
}

struct Case {
  const char* src;
  std::string expected;
};

TEST(ParserTransformer, RewritesCallsUnderTryAndContextMacros) {
  const Case cases[] = {
      // No `?`, no context macro: unchanged.
      {"foo ( bar ( ) ) . baz ( q ( ) )", "foo ( bar ( ) ) . baz ( q ( ) )"},
      {"x ?", me("x") + " ?"},
      {"eat ( '.' ) ?", me("eat ( input , '.' )") + " ?"},
      {"foo ( a , b ) ?", me("foo ( input , a , b )") + " ?"},
      {"foo ( ) ?", me("foo ( input )") + " ?"},
      // The outer call is only traversed; the inner `?` takes its own call.
      {"foo ( bar ( ) ? )", "foo ( " + me("bar ( input )") + " ? )"},
      // The outer call takes the input; its arguments stay as written.
      {"foo ( bar ( ) ? ) ?", me("foo ( input , bar ( ) ? )") + " ?"},
      {"foo ( parse_my_macro ! ( y ) ) ?", me("foo ( input , parse_my_macro ! ( y ) )") + " ?"},
      // A macro before the first call: prefixed, and the call after it
      // still takes the input.
      {"parse_my_macro ! ( y ) . next ( bar ( ) ) ?",
       me(with_prefix("parse_my_macro ! (", "y", ")") + " . next ( bar ( input ) )") + " ?"},
      // The macro body is rewritten by a copy that starts idle, so `q`
      // keeps its arguments and `z` still takes the input.
      {"parse_m ! ( q ( ) ) . y ( z ( ) ) ?",
       me(with_prefix("parse_m ! (", "q ( )", ")") + " . y ( z ( input ) )") + " ?"},
      {"p ( a ) . q ( ) ?", me("p ( input , a ) . q ( )") + " ?"},
      {"x . q ( r ( ) ) ?", me("x . q ( r ( input ) )") + " ?"},
      {"f ( a ) ( b ) ?", me("f ( a ) ( input , b )") + " ?"},
      {"Some ( x ) ?", me("Some ( input , x )") + " ?"},
      {"foo ( ) ? ?", me(me("foo ( input )") + " ?") + " ?"},
      {"( a ( ) ? , b ( ) ) ?", me("( " + me("a ( input )") + " ? , b ( input ) )") + " ?"},
      {"match x { A => f ( ) , B => g ( ) } ?", me("match x { A => f ( input ) , B => g ( ) }") + " ?"},
      {"if c ( ) { d ( ) } else { e ( ) } ?", me("if c ( input ) { d ( ) } else { e ( ) }") + " ?"},
      {"{ let g = | | h ( ) ? ; g ( ) }", "{ let g = | | " + me("h ( input )") + " ? ; g ( ) }"},
      {"async move { k ( ) ? }", "async move { " + me("k ( input )") + " ? }"},
      // Other macros are not looked into.
      {"assert ! ( f ( ) ? )", "assert ! ( f ( ) ? )"},
      {"vec ! [ f ( ) ? ]", "vec ! [ f ( ) ? ]"},
      {"r#switch ! { a ( ) => b }", "r#switch ! { a ( ) => b }"},
      {"r#parse_my_macro ! ( f ( ) ? )", "r#parse_my_macro ! ( f ( ) ? )"},
      {"parse ! ( f ( ) ? )", "parse ! ( f ( ) ? )"},
      // Context macros, by the last segment of their path.
      {"parse_my_macro ! ( a , b )", with_prefix("parse_my_macro ! (", "a , b", ")")},
      {"a :: b :: parse_my_macro ! ( a , b )", with_prefix("a :: b :: parse_my_macro ! (", "a , b", ")")},
      {"parse_my_macro ! ( f ( ) ? )", with_prefix("parse_my_macro ! (", me("f ( input )") + " ?", ")")},
      {"parse_my_macro ! ( )", with_prefix("parse_my_macro ! (", "", ")")},
      {"parse_my_macro ! [ f ( ) ? ]", with_prefix("parse_my_macro ! [", me("f ( input )") + " ?", "]")},
      {"parse_a ! ( parse_b ! ( x ( ) ? ) )",
       with_prefix("parse_a ! (", with_prefix("parse_b ! (", me("x ( input )") + " ?", ")"), ")")},
      // A switch body is no expression: only the prefix is added.
      {"switch ! { d @ letter ( ) => d , _ => x ( ) ? }",
       with_prefix("switch ! {", "d @ letter ( ) => d , _ => x ( ) ?", "}")},
      {"switch ! { }", with_prefix("switch ! {", "", "}")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rewrite_expr(c.src), norm(c.expected)) << c.src;
  }
}

// A call under `?` that passes the input itself becomes an error in front
// of the call as written; any other first argument is an argument like
// the rest.
TEST(ParserTransformer, InputPassedByHandIsAnErrorBeforeTheCall) {
  struct Row {
    const char* src;
    const char* call;      // the call as it stands after the error, or null
    std::string expected;  // without an error
  };
  const Row rows[] = {
      {"digit ( input ) ?", "digit ( input )", ""},
      {"p ( r#input , 2 ) . q ( ) ?", "p ( r#input , 2 )", ""},
      {"p ( inputs ) ?", nullptr, me("p ( input , inputs )") + " ?"},
      {"p ( & mut input ) ?", nullptr, me("p ( input , & mut input )") + " ?"},
      {"p ( input . rest ) ?", nullptr, me("p ( input , input . rest )") + " ?"},
      {"p ( q ( input ) ) ?", nullptr, me("p ( input , q ( input ) )") + " ?"},
      {"p ( input )", nullptr, "p ( input )"},
  };
  for (const Row& r : rows) {
    const std::string got = rewrite_expr(r.src);
    if (r.call == nullptr) {
      EXPECT_EQ(got, norm(r.expected)) << r.src;
      continue;
    }
    // (Written out: the pieces do not lex on their own.)
    const std::string head = "{ :: core :: compile_error ! { \"";
    const std::string tail = std::string("\" } ; ") + r.call + " } .";
    EXPECT_EQ(got.substr(0, head.size()), head) << r.src;
    EXPECT_NE(got.find("remove the argument `input`"), std::string::npos) << got;
    EXPECT_NE(got.find(tail), std::string::npos) << got;
    EXPECT_EQ(got.find("compile_error", head.size()), std::string::npos) << got;
  }
}

TEST(ParserTransformer, ReachesNestedFunctionsAndItemsInABody) {
  SourceMap map;
  ParserTransformer t = make_transformer(map);
  Node item = parse_with(syntax::parse_item_all,
                         "fn outer ( input : & mut G ) -> R {"
                         "  fn inner ( i : & mut G ) -> R { k ( ) ? ; Ok ( ( ) ) }"
                         "  impl T for U { fn m ( & self ) { m2 ( ) ? ; } }"
                         "  const C : u8 = c ( ) ? ;"
                         "  parse_x ! ( y ( ) ? )"
                         "}",
                         map);
  t.visit(item);
  EXPECT_EQ(syntax::node_text(item), norm("fn outer ( input : & mut G ) -> R {"
                                          "  fn inner ( i : & mut G ) -> R { " +
                                          me("k ( input )") +
                                          " ? ; Ok ( ( ) ) }"
                                          "  impl T for U { fn m ( & self ) { " +
                                          me("m2 ( input )") +
                                          " ? ; } }"
                                          "  const C : u8 = " +
                                          me("c ( input )") +
                                          " ? ;"
                                          "  " +
                                          with_prefix("parse_x ! (", me("y ( input )") + " ?", ")") + "}"));
}

// The tree as text: every node's kind and every leaf's token.
std::string shape(const Node& n) {
  if (n.is_leaf()) return n.tok.text.empty() ? std::string(1, n.tok.ch) : n.tok.text.str();
  std::string out = "(" + std::string(syntax::kind_name(n.kind));
  for (const Node& k : n.kids) out += " " + shape(k);
  return out + ")";
}

// The rewritten `?` operand is built as a node instead of being read back
// from tokens; it must be the very tree that reading its tokens gives.
TEST(ParserTransformer, RewrittenOperandIsTheTreeItsTokensRead) {
  const char* operands[] = {
      "x",
      "f ( a )",
      "a . b ( c )",
      "( a + b )",
      "match x { _ => y }",
      "if c { a } else { b }",
      "{ a }",
      "x [ 0 ]",
      "x . 0",
      "1",
      "\"s\"",
      "S { a : 1 }",
      "[ 1 , 2 ]",
      "async { }",
      "unsafe { }",
      "loop { }",
      "foo ! ( )",
      "a :: < T > ( )",
      "x . await",
      "x ?",
      "< T as U > :: f",
      "r#match",
      "'l : { 1 }",
      "| | 1",
  };
  for (const char* operand : operands) {
    SourceMap map;
    ParserTransformer t = make_transformer(map);
    std::string src = std::string(operand) + " ?";
    Node e = parse_with(syntax::parse_expr_all, src, map);
    t.visit(e);
    Node reread = parse_with(syntax::parse_expr_all, syntax::node_text(e), map);
    EXPECT_EQ(shape(e), shape(reread)) << operand;
  }
}

// Finds the first token with text `text` at or after `from`.
size_t find(const TokenBuffer& b, std::string_view text, size_t from = 0) {
  for (size_t i = from; i < b.size(); ++i) {
    const Token& t = b[i];
    if ((t.is_ident() || t.is_literal()) && t.text == text) return i;
    if (t.is_punct() && text.size() == 1 && t.ch == text[0]) return i;
    if (t.is_open() && t.delim != syntax::Delimiter::None && text == std::string(1, "({["[static_cast<int>(t.delim)]))
      return i;
  }
  ADD_FAILURE() << "no token `" << text << "`";
  return b.size() - 1;
}

TEST(ParserTransformer, AddedTokensCarryTheirSpans) {
  SourceMap map;
  ParserTransformer t = make_transformer(map);  // `input` at 1:3
  Node e = parse_with(syntax::parse_expr_all, "\n    foo ( a ) ?", map);
  t.visit(e);
  const TokenBuffer out = syntax::print(e);
  ASSERT_EQ(syntax::to_string(out), norm(me("foo ( input , a )") + " ?"));

  // `foo ( input , a )`: the input keeps its span, the comma is at the call site.
  const size_t input = find(out, "input");
  EXPECT_EQ(map.at(out[input].span), "1:3");
  EXPECT_TRUE(out[input + 1].is_punct(',') && out[input + 1].span.is_call_site());
  // Everything from the `.` after the operand to the last `)`, groups
  // included, is at the operand's span (`foo`, 2:5).
  const size_t dot = find(out, ".");
  const size_t question = out.size() - 1;
  ASSERT_TRUE(out[question].is_punct('?'));
  EXPECT_EQ(map.at(out[question].span), "2:15");
  for (size_t i = dot; i < question; ++i) {
    const Token& tok = out[i];
    EXPECT_EQ(map.at(tok.span), "2:5") << i;
    if (tok.is_open()) {
      EXPECT_EQ(map.at(tok.span_open), "2:5") << i;
      EXPECT_EQ(map.at(tok.span_close), "2:5") << i;
    }
  }
}

TEST(ParserTransformer, ContextPrefixSpans) {
  SourceMap map;
  ParserTransformer t = make_transformer(map);  // `input` at 1:3
  Node e = parse_with(syntax::parse_expr_all, "\n  x + a :: parse_m ! ( 1 )", map);
  t.visit(e);
  const TokenBuffer out = syntax::print(e);
  ASSERT_EQ(syntax::to_string(out), norm("x + " + with_prefix("a :: parse_m ! (", "1", ")")));

  const size_t open = find(out, "[");
  EXPECT_TRUE(out[open].is_open(syntax::Delimiter::Bracket));
  EXPECT_TRUE(out[open].span.is_call_site() && out[open].span_open.is_call_site() &&
              out[open].span_close.is_call_site());
  EXPECT_TRUE(out[out[open].match].span.is_call_site());
  // The info identifier is at the input, the marker at the invocation's
  // first token (`a`, 2:7), both with the hygiene of the expansion, which
  // the wrapper's closure parameters have too; the semicolons at the call
  // site.
  EXPECT_EQ(hygienic_at(map, out[open + 1].span), "expansion 1:3");
  EXPECT_EQ(out[open + 1].text, "____parse_parser_info");
  EXPECT_TRUE(out[open + 2].span.is_call_site());
  EXPECT_EQ(hygienic_at(map, out[open + 3].span), "1:3");  // the input's copy, as it is
  EXPECT_TRUE(out[open + 4].span.is_call_site());
  EXPECT_EQ(out[open + 5].text, "____parse_parse_marker");
  EXPECT_EQ(hygienic_at(map, out[open + 5].span), "expansion 2:7");
  EXPECT_TRUE(out[open + 6].span.is_call_site());
  EXPECT_EQ(map.at(out[open + 7].span), "1:1");  // `Result` of the output type
  // The body keeps its own span.
  EXPECT_EQ(map.at(out[find(out, "1")].span), "2:24");
}

}  // namespace
}  // namespace gulm::expand
