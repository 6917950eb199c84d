#include "syntax/lex/lexer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "testing.h"

namespace gulm::syntax {
namespace {

// One word per token: identifiers as they print, literals in backticks,
// punctuation as its character with nothing after a joint one, groups as
// their delimiters.
std::string shape(const TokenBuffer& toks) {
  std::string out;
  bool tight = true;
  for (const Token& t : toks.tokens()) {
    if (!tight) out += ' ';
    tight = false;
    switch (t.kind) {
      case TokenKind::Ident:
        out += t.text;
        break;
      case TokenKind::Literal:
        out += "`" + t.text + "`";
        break;
      case TokenKind::Punct:
        out += t.ch;
        tight = t.joint();
        break;
      case TokenKind::Open:
      case TokenKind::Close: {
        const char* d = t.delim == Delimiter::Parenthesis ? "()"
                        : t.delim == Delimiter::Bracket   ? "[]"
                        : t.delim == Delimiter::Brace     ? "{}"
                                                          : "<>";
        out += d[t.is_open() ? 0 : 1];
        break;
      }
    }
  }
  return out;
}

struct Case {
  const char* src;
  const char* shape;
};

TEST(Lexer, TokenShapes) {
  const Case cases[] = {
      // identifiers, raw identifiers, groups
      {"fn main() {}", "fn main ( ) { }"},
      {"r#type _ _x h\xC3\xA9llo", "r#type _ _x h\xC3\xA9llo"},
      {"#[a] [x]", "# [ a ] [ x ]"},
      {"x.#a#b", "x .# a # b"},
      // identifiers ended by the characters next to letters and digits, with
      // more text after them
      {"Ab_0z9@Zy[x]{w}v/u:t zzzzzzzzzzzzzzzzzz", "Ab_0z9 @ Zy [ x ] { w } v / u : t zzzzzzzzzzzzzzzzzz"},
      // operators: joint when punctuation follows directly
      {"a::b->c => d..=e", "a :: b -> c => d ..= e"},
      {"x += -1", "x += - `1`"},
      {"a+ +b a+/*c*/+b a+//c\n+b a+/b", "a + + b a + + b a + + b a +/ b"},
      {"$x #!x ;///d\n", "$ x #! x ; # [ doc = `r\"d\"` ]"},
      {"-\"s\" !(x)", "- `\"s\"` ! ( x )"},
      // lifetimes against characters
      {"&'a T", "& 'a T"},
      {"'static 'r#a 'a: loop {}", "'static 'r#a 'a : loop { }"},
      {"'a' '\\'' '\\\\' '\"' b'x' b'\\'' '\\u{1F600}' '\xC3\xA9' 'x'suf",
       "`'a'` `'\\''` `'\\\\'` `'\"'` `b'x'` `b'\\''` `'\\u{1F600}'` `'\xC3\xA9'` `'x'suf`"},
      {"'\xC3\xA9x", "'\xC3\xA9x"},
      // numbers
      {"1.0 1e5 1E+5 1.5e-3f64 2.5E10 1. 1_000u32 0x1fu8 0b1010 0o17 0xE5 1f32 0_1",
       "`1.0` `1e5` `1E+5` `1.5e-3f64` `2.5E10` `1.` `1_000u32` `0x1fu8` `0b1010` `0o17` "
       "`0xE5` `1f32` `0_1`"},
      {"1..2 1..=2 1.. ..1", "`1` .. `2` `1` ..= `2` `1` .. .. `1`"},
      {"1.foo() 1._x 1.e5", "`1` . foo ( ) `1` . _x `1` . e5"},
      // a tuple field after an integer is read as a float, as rustc does
      {"x.0.1 x.0.y x.0 .1", "x . `0.1` x . `0` . y x . `0` . `1`"},
      // strings
      {"\"a\\\"b\" \"\\\\\" \"s\"suf", "`\"a\\\"b\"` `\"\\\\\"` `\"s\"suf`"},
      {"\"line\\\n   next\" \"two\nlines\"", "`\"line\\\n   next\"` `\"two\nlines\"`"},
      {"r\"a\\\" b r#\"x\"y\"# r##\"a\"#b\"## r\"\"", "`r\"a\\\"` b `r#\"x\"y\"#` `r##\"a\"#b\"##` `r\"\"`"},
      {"b\"x\\\"\" br\"x\" br#\"\"\"# c\"x\" cr\"x\" cr#\"x\"#",
       "`b\"x\\\"\"` `br\"x\"` `br#\"\"\"#` `c\"x\"` `cr\"x\"` `cr#\"x\"#`"},
      // comments
      {"a // c ( \nb /* x /* y ) */ z */ c /**/ d /***/ e //// f\n", "a b c d e"},
      {"x /* a */// b\ny", "x y"},
      // doc comments
      {"/// hi\nfn f() {}", "# [ doc = `r\" hi\"` ] fn f ( ) { }"},
      {"//! inner", "# ! [ doc = `r\" inner\"` ]"},
      {"/** a \"# b */", "# [ doc = `r##\" a \"# b \"##` ]"},
      {"/*! x\n y */", "# ! [ doc = `r\" x\n y \"` ]"},
      {"///\"\n///", "# [ doc = `r#\"\"\"#` ] # [ doc = `r\"\"` ]"},
      {"/** nested /* c */ */", "# [ doc = `r\" nested /* c */ \"` ]"},
      // a shebang line, but not an inner attribute
      {"#!/usr/bin/env run\nfn x", "fn x"},
      {"#![allow(x)]", "#! [ allow ( x ) ]"},
      {"#! // c\n /* d */ [a]", "#! [ a ]"},
      {"#! /// d\n[a]", "[ a ]"},
      // a byte order mark and CR LF line ends
      {"\xEF\xBB\xBFx\r\n\"a\r\nb\"", "x `\"a\nb\"`"},
  };
  for (const Case& c : cases) {
    SourceMap map;
    EXPECT_EQ(shape(lex_or_die(c.src, map)), c.shape) << "source: " << c.src;
  }
}

// The line:column of every token's span.
std::string locations(const TokenBuffer& toks, const SourceMap& map) {
  std::string out;
  for (const Token& t : toks.tokens()) {
    if (!out.empty()) out += ' ';
    out += map.at(t.span);
  }
  return out;
}

TEST(Lexer, SpansAreLineAndCharacterColumn) {
  SourceMap map;
  const TokenBuffer toks = lex_or_die("fn \xC3\xA9(x) {\n\t'a: \"x\n y\" z\n}", map);
  ASSERT_EQ(shape(toks), "fn \xC3\xA9 ( x ) { 'a : `\"x\n y\"` z }");
  EXPECT_EQ(locations(toks, map), "1:1 1:4 1:5 1:6 1:7 1:9 2:2 2:3 2:4 2:6 3:5 4:1");

  // A group: whole and open at the opening delimiter, close at the closing.
  const Token& paren = toks[2];
  EXPECT_EQ(map.at(paren.span_open), "1:5");
  EXPECT_EQ(map.at(paren.span_close), "1:7");
  EXPECT_EQ(paren.match, 4u);
  EXPECT_EQ(toks[4].match, 2u);
  EXPECT_EQ(toks[4].span, paren.span_close);
  const Token& brace = toks[5];
  EXPECT_EQ(map.at(brace.span_close), "4:1");
  EXPECT_EQ(brace.match, 11u);

  // Every token, and each delimiter of a group, has a span of its own.
  std::set<uint32_t> ids;
  size_t count = 0;
  for (const Token& t : toks.tokens()) {
    if (t.is_close()) continue;
    ids.insert(t.span.id);
    ++count;
    if (t.is_open()) {
      ids.insert(t.span_open.id);
      ids.insert(t.span_close.id);
      count += 2;
    }
  }
  EXPECT_EQ(ids.size(), count);
  EXPECT_EQ(ids.count(0), 0u);
  EXPECT_EQ(map.at(Span::call_site()), "call site");
}

// Columns count characters whatever token or gap they cross: the location of
// the last token after multi-byte, malformed and special characters.
TEST(Lexer, ColumnsCountCharactersInsideEveryToken) {
  const Case cases[] = {
      {"\"\xC3\xA9\xC3\xA9\" x", "1:6"},          // in a string
      {"b\"\\\xC3\xA9\" x", "1:7"},               // escaped
      {"\"\xE2\x82\" x", "1:6"},                  // a cut sequence: one per byte
      {"\"\xC3\xA9\n\xC3\xA9\" x", "2:4"},        // a string over two lines
      {"r#\"\xE2\x82\xAC\"# x", "1:8"},           // in a raw string
      {"'\xC3\xA9' x", "1:5"},                    // a character
      {"'\xC3\xA9t x", "1:5"},                    // a lifetime
      {"1\xC3\xA9 x", "1:4"},                     // a literal's suffix
      {"\xC3\xA9 x", "1:3"},                      // an identifier
      {"abcdefghijklmnopq\xC3\xA9rs x", "1:22"},  // a long identifier
      {"/* \xC3\xA9 */ x", "1:9"},                // a comment
      {"/** \xC3\xA9 */ x", "1:10"},              // a doc comment
      {"// \xC3\xA9\n  x", "2:3"},                // a line comment
      {"\xE2\x80\xA8x", "1:2"},                   // a blank that ends no line
      {"a\r x", "1:4"},                           // a lone CR
      {"\"a\r\nb\" x", "2:4"},                    // a CR LF in a string
  };
  for (const Case& c : cases) {
    SourceMap map;
    const TokenBuffer toks = lex_or_die(c.src, map);
    ASSERT_FALSE(toks.empty()) << "source: " << c.src;
    EXPECT_EQ(map.at(toks.tokens().back().span), c.shape) << "source: " << c.src;
  }
}

TEST(Lexer, DocCommentTokensCarryTheCommentLocation) {
  SourceMap map;
  const TokenBuffer toks = lex_or_die("x\n  //! d\r\n  /** e */ y", map);
  ASSERT_EQ(shape(toks), "x # ! [ doc = `r\" d\"` ] # [ doc = `r\" e \"` ] y");
  EXPECT_EQ(locations(toks, map), "1:1 2:3 2:3 2:3 2:3 2:3 2:3 2:3 3:3 3:3 3:3 3:3 3:3 3:3 3:12");
  EXPECT_EQ(map.at(toks[3].span_open), "2:3");
  EXPECT_EQ(map.at(toks[3].span_close), "2:3");
}

// An empty view need not point anywhere (a fuzzer hands such views over).
TEST(Lexer, EmptyViewWithoutDataGivesNoTokens) {
  SourceMap map;
  Result<TokenBuffer> r = lex(std::string_view(), map);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->empty());
}

// One map may serve several sources: each lex adds spans after those
// already there, and the earlier ones keep their locations, in copies too.
TEST(Lexer, SourcesShareOneSpanMap) {
  SourceMap map;
  const TokenBuffer first = lex_or_die("a (b)\n c", map);
  std::string long_source;
  for (int i = 0; i < 300; ++i) long_source += "{x} ";
  const TokenBuffer second = lex_or_die(long_source + "\n  y", map);
  EXPECT_EQ(locations(first, map), "1:1 1:3 1:4 1:5 2:2");
  EXPECT_EQ(map.at(first[1].span_open), "1:3");
  ASSERT_EQ(second.size(), 901u);
  EXPECT_EQ(second[0].span.id, first[4].span.id + 1);
  EXPECT_EQ(map.at(second[298 * 3 + 1].span), "1:1194");
  EXPECT_EQ(map.at(second.tokens().back().span), "2:3");
  const SourceMap copy = map;
  EXPECT_EQ(locations(first, copy) + " " + locations(second, copy),
            locations(first, map) + " " + locations(second, map));

  Result<TokenBuffer> bad = lex("z )", map);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "1:3: unexpected closing delimiter `)`");
  EXPECT_GT(bad.error().span().id, second.tokens().back().span.id);
  EXPECT_EQ(locations(first, map), "1:1 1:3 1:4 1:5 2:2");
}

TEST(Lexer, ShebangLineIsSkippedWithItsColumns) {
  SourceMap map;
  const TokenBuffer toks = lex_or_die("#!/bin/run x\n  y", map);
  ASSERT_EQ(shape(toks), "y");
  EXPECT_EQ(locations(toks, map), "2:3");
}

TEST(Lexer, Errors) {
  const Case cases[] = {
      {"x = \"abc", "1:5: unterminated double quote string"},
      {"fn f() {\n    x = b\"abc\n", "2:9: unterminated double quote byte string"},
      {"c\"x", "1:1: unterminated C string"},
      {"x = '\\", "1:5: unterminated character literal"},
      {"' ab", "1:1: unterminated character literal"},
      {"b'a", "1:1: unterminated byte constant"},
      {"''", "1:1: empty character literal"},
      {"'ab'", "1:1: character literal may only contain one codepoint: 'ab'"},
      {"'0a", "1:1: lifetimes cannot start with a number"},
      {"'a#", "1:1: unknown prefix on lifetime"},
      {"a /* b /* c */", "1:3: unterminated block comment"},
      {"/** b", "1:1: unterminated block doc-comment"},
      {"r#\"abc\"", "1:1: unterminated raw string"},
      {"br##\"a\"#", "1:1: unterminated raw string"},
      {"r#$", "1:3: found invalid character; only `#` is allowed in raw string delimitation"},
      {"\xC3\xA9 r#$", "1:5: found invalid character; only `#` is allowed in raw string delimitation"},
      {"(a]", "1:3: mismatched closing delimiter `]` for `(` opened at 1:1"},
      {"a\n)", "2:1: unexpected closing delimiter `)`"},
      {"{ (\n", "1:3: unclosed delimiter `(`"},
      {"a \\ b", "1:3: unknown start of token: `\\`"},
      {"\xC3\xA9 \xC2\xA0", "1:3: unknown start of token: U+00A0"},
      {"1e", "1:1: expected at least one digit in exponent"},
      {"1.5e+_", "1:1: expected at least one digit in exponent"},
      {"0x", "1:1: no valid digits found for number"},
      {"0b1.0", "1:1: binary float literal is not supported"},
      {"0x1e5 0x1.0", "1:7: hexadecimal float literal is not supported"},
      {"foo\"bar\"", "1:1: prefix `foo` is unknown"},
      {"k'x'", "1:1: prefix `k` is unknown"},
      {"r#self", "1:1: `self` cannot be a raw identifier"},
  };
  for (const Case& c : cases) {
    SourceMap map;
    Result<TokenBuffer> r = lex(c.src, map);
    ASSERT_FALSE(r.ok()) << "source: " << c.src;
    EXPECT_EQ(r.error().message(), c.shape) << "source: " << c.src;
    EXPECT_EQ(r.error().entries().size(), 1u);
    EXPECT_FALSE(r.error().span().is_call_site());
  }
}

}  // namespace
}  // namespace gulm::syntax
