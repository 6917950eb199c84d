// The `parser` attribute: checks, the wrapper around the body, and the
// attributes added around the function.
#include <gtest/gtest.h>

#include <cstring>

#include "expand/entry.h"
#include "expand/input_param.h"
#include "expand/parser_attribute.h"
#include "macro_input/attr_args.h"
#include "syntax/read/grammar.h"
#include "syntax/lex/lexer.h"
#include "testing.h"

namespace gulm::expand {
namespace {

using macro_input::AttrArgs;
using syntax::SourceMap;
using syntax::Span;
using syntax::Token;
using syntax::TokenBuffer;

std::string norm(std::string_view src) {
  SourceMap map;
  return syntax::to_string(syntax::lex_or_die(src, map));
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

AttrArgs read_args(std::string_view src, SourceMap& map) {
  auto r = syntax::parse_all(syntax::lex_or_die(src, map), macro_input::stream_parse<AttrArgs>);
  if (!r.ok()) {
    ADD_FAILURE() << "bad arguments `" << src << "`: " << r.error().message();
    return {};
  }
  return std::move(r).value();
}

macro_input::DResult<TokenBuffer> expand(std::string_view item, std::string_view args, SourceMap& map) {
  AttrArgs a = read_args(args, map);
  return parser_attribute(syntax::lex_or_die(item, map), a);
}

std::string expand_text(std::string_view item, std::string_view args = "") {
  SourceMap map;
  auto r = expand(item, args, map);
  if (!r.ok()) {
    ADD_FAILURE() << "`" << item << "` failed: " << r.error().message << " at " << map.at(r.error().spans.at(0));
    return {};
  }
  return syntax::to_string(*r);
}

// The whole expansion of `fn f ( input : & mut Gulm < I > ) -> Result < u8 , I >
// { digit ( ) ? ; Ok ( 1 ) }`, with the parts that depend on the arguments
// left as placeholders.
constexpr const char* kExpansion = R"(
  # [ allow ( clippy :: all , clippy :: pedantic , clippy :: nursery ) ]
  # [ inline ]
  fn f ( input : & mut Gulm < I > ) -> Result < u8 , I > {
    let ___info = ROOT :: input :: ParserInfo { name : "f" , raw : RAW } ;
    if let Some ( ref mut ___debugger ) = input . options . debugger {
      ___debugger . on_entry ( & ___info ) ;
    }
    let mut ___mark = ROOT :: input :: Input :: mark ( input , & ___info ) ;
    let mut ___res : Result < u8 , I > =
      ( | ____parse_parser_info : & ROOT :: input :: ParserInfo ,
          ____parse_parse_marker : & mut _ |
        -> Result < u8 , I > CLOSURE_BODY ) ( & ___info , & mut ___mark ) ;
    match ___res {
      Ok ( _ ) => { ON_OK } ,
      Err ( ref mut ___e ) if input . options . stacked_context => {
        let ___ctxt = ROOT :: input :: Input :: context ( input , ___mark ) ;
        ___e . push_info ( ___info , ___ctxt ) ;
        ON_ERR
      } ,
      Err ( _ ) => { ON_ERR } ,
    }
    if input . options . debugger . is_some ( ) {
      let ___ctxt = ROOT :: input :: Input :: context ( input , ___mark ) ;
      if let Some ( ref mut ___debugger ) = input . options . debugger {
        ___debugger . on_exit ( & ___info , ___res . is_ok ( ) , ___ctxt ) ;
      }
    }
    ___res
  }
)";
constexpr const char* kBody =
    "{ digit ( input ) . map_err :: < _ , fn ( _ ) -> _ > ( | e | e . into ( ) ) ? ; Ok ( 1 ) }";
constexpr const char* kConverted = "{ use ROOT :: result :: IntoResult ; IntoResult :: into_result ( BODY ) }";
constexpr const char* kRewind = "< Gulm < I > as ROOT :: input :: Rewind > :: rewind_to ( input , ___mark ) ;";

TEST(ParserAttribute, WrapperForEveryArgumentCombination) {
  struct Case {
    const char* args;
    const char* root;
    const char* raw;
    bool converted;  // the body's value goes through `IntoResult`
    bool on_ok;      // rewinds on success
    bool on_err;     // rewinds on failure
  };
  const Case cases[] = {
      {"", "gulm", "false", true, false, false},
      {"raw", "crate", "true", false, false, false},
      {"rewind", "gulm", "false", true, false, true},
      {"peek", "gulm", "false", true, true, false},
      {"rewind , peek", "gulm", "false", true, true, true},
      {"peek , raw , rewind ,", "crate", "true", false, true, true},
  };
  for (const Case& c : cases) {
    std::string want = replace_all(kExpansion, "CLOSURE_BODY", c.converted ? kConverted : "{ BODY }");
    want = replace_all(want, "BODY", kBody);
    want = replace_all(want, "ON_OK", c.on_ok ? kRewind : "");
    want = replace_all(want, "ON_ERR", c.on_err ? kRewind : "");
    want = replace_all(want, "ROOT", c.root);
    want = replace_all(want, "RAW", c.raw);
    EXPECT_EQ(expand_text("fn f ( input : & mut Gulm < I > ) -> Result < u8 , I > { digit ( ) ? ; Ok ( 1 ) }", c.args),
              norm(want))
        << "#[parser(" << c.args << ")]";
  }
}

// The text between the first `{` of the function body and `;` after
// `let ___info …`, and the body handed to the closure.
std::string info_stmt(const std::string& expansion) {
  const size_t at = expansion.find("let ___info");
  return at == std::string::npos ? "" : expansion.substr(at, expansion.find(';', at) - at + 1);
}
std::string closure_body(const std::string& expansion) {
  const size_t at = expansion.find("into_result (");
  const size_t end = expansion.find(") } ) ( & ___info");
  if (at == std::string::npos || end == std::string::npos) return "";
  std::string body = expansion.substr(at + 13, end - at - 13);
  body.erase(0, body.find_first_not_of(' '));
  body.erase(body.find_last_not_of(' ') + 1);
  return body;
}

// The wrapper's `#[inline]` goes only where the function does not say how
// it is inlined.
TEST(ParserAttribute, InlineOnlyWithoutAnInlineAttributeOfTheFunctions) {
  struct Case {
    const char* attrs;
    bool added;
  };
  const Case cases[] = {
      {"", true},
      {"#[a] #[doc = \"inline\"]", true},
      {"#[a::inline]", true},
      {"#[cfg_attr(inline, a)]", true},
      {"#[inline]", false},
      {"#[inline(never)]", false},
      {"#[a] #[inline(always)]", false},
      {"#[cfg_attr(feature = \"small\", a, inline(never))]", false},
  };
  for (const Case& c : cases) {
    const std::string out = expand_text(std::string(c.attrs) + " fn g ( i : & G ) -> R { x }");
    const std::string head = out.substr(0, out.find("fn g"));
    const std::string allow = "# [ allow ( clippy :: all , clippy :: pedantic , clippy :: nursery ) ]";
    EXPECT_EQ(head, norm(allow + c.attrs + (c.added ? "# [ inline ]" : "")) + " ") << c.attrs;
  }
}

TEST(ParserAttribute, AttributesNamesAndEmptyBodies) {
  // Outer attributes keep their order, no `#[inline]` joins an inline
  // attribute of the function's own, and inner attributes stay at the top
  // of the new body, out of the closure.
  const std::string out = expand_text("/// d\n#[a] #[inline(always)] #[b] pub fn g ( i : & G ) -> R { #![c] #![d] x }");
  EXPECT_EQ(out.substr(0, out.find("let ___info")),
            norm("# [ allow ( clippy :: all , clippy :: pedantic , clippy :: nursery ) ]"
                 "# [ doc = r\" d\" ] # [ a ] # [ inline ( always ) ] # [ b ]"
                 "pub fn g ( i : & G ) -> R") +
                " { " + norm("#![c] #![d]") + " ");
  EXPECT_EQ(closure_body(out), norm("x"));

  // A raw identifier keeps its `r#` in the name.
  EXPECT_EQ(info_stmt(expand_text("fn r#match ( i : & G ) -> R { x }")),
            norm("let ___info = gulm :: input :: ParserInfo { name : \"r#match\" , raw : false } ;"));
  // A body that is one expression is converted without its braces; other
  // bodies, an empty one among them, as they are.
  const std::pair<const char*, const char*> bodies[] = {
      {"{ }", "{ }"},
      {"{ Ok ( 1 ) }", "Ok ( 1 )"},
      {"{ m ! { } }", "m ! { }"},
      {"{ let x = a ( ) ; }", "{ let x = a ( ) ; }"},
      {"{ let x = 1 ; Ok ( x ) }", "{ let x = 1 ; Ok ( x ) }"},
      {"{ { Ok ( 1 ) } }", "{ { Ok ( 1 ) } }"},
      {"{ #[a] Ok ( 1 ) }", "{ # [ a ] Ok ( 1 ) }"},
  };
  for (const auto& [body, converted] : bodies) {
    EXPECT_EQ(closure_body(expand_text(std::string("fn e ( i : & G ) -> R ") + body)), norm(converted)) << body;
  }
  // The signature is rewritten too (here, a `?` in an array length).
  EXPECT_NE(expand_text("fn e ( i : & G , a : [ u8 ; n ( ) ? ] ) -> R { }").find(norm("n ( i ) . map_err")),
            std::string::npos);
}

// The closure declares the function's return type, unless that type holds
// `impl Trait` or bounds at its top, which a closure cannot declare.
TEST(ParserAttribute, ClosureReturnType) {
  const char* const closure_end = "____parse_parse_marker : & mut _ |";
  const std::pair<const char*, const char*> cases[] = {
      {"Result < & str >", "-> Result < & str > {"},
      {"Result < Foo < '_ > >", "-> Result < Foo < '_ > > {"},
      {"Result < Box < dyn Fn ( ) > >", "-> Result < Box < dyn Fn ( ) > > {"},
      {"Result < Self >", "-> Result < Self > {"},
      {"impl Iterator < Item = u8 >", "{"},
      {"Result < Vec < impl Fn ( ) > >", "{"},
      {"Result < char > +", "{"},
      {"dyn A + Send", "{"},
      {"Box < dyn A + Send >", "-> Box < dyn A + Send > {"},
  };
  for (const auto& [output, after] : cases) {
    for (const char* args : {"", "raw"}) {
      const std::string out = expand_text(std::string("fn f ( i : & G ) -> ") + output + " { x }", args);
      const size_t at = out.find(closure_end);
      ASSERT_NE(at, std::string::npos) << out;
      EXPECT_EQ(out.substr(at + strlen(closure_end) + 1, strlen(after)), after) << output << " " << args;
    }
  }
}

// `___res` states the return type, with `_` for each `impl Trait` in it,
// which a `let` cannot name; the wrapper needs the rest (the error type).
TEST(ParserAttribute, ResultVariableType) {
  const std::pair<const char*, const char*> cases[] = {
      {"Result < char >", "Result < char >"},
      {"Result < impl Iterator < Item = u8 > >", "Result < _ >"},
      {"Result < ( impl A , Vec < impl B + Send > ) , E >", "Result < ( _ , Vec < _ > ) , E >"},
      {"impl Iterator < Item = impl Fn ( ) >", "_"},
  };
  for (const auto& [output, declared] : cases) {
    const std::string out = expand_text(std::string("fn f ( i : & G ) -> ") + output + " { x }");
    EXPECT_NE(out.find(norm(std::string("let mut ___res : ") + declared + " =") + " ( |"), std::string::npos)
        << output << "\n"
        << out;
  }
}

// A value that diverges by its syntax is not handed to the conversion,
// which would take its never type for `()`, nor is a body that ends in an
// expression and a `;`, which the compiler reports against the declared
// type with the help to remove the `;`; everything else is, so that a body
// of type `()` is still refused there.
TEST(ParserAttribute, DivergingValuesSkipTheConversion) {
  const std::pair<const char*, bool> bodies[] = {
      {"{ todo ! ( ) }", false},
      {"{ a ( ) ? ; std :: unimplemented ! ( ) }", false},
      {"{ :: core :: panic ! ( \"{}\" , 1 ) }", false},
      {"{ unreachable ! ( ) ; }", false},
      {"{ loop { if a ( ) ? { return Ok ( 1 ) } } }", false},
      {"{ return Ok ( 2 ) }", false},
      {"{ a ( ) ? ; return Ok ( 2 ) ; }", false},
      {"{ parse_error ! ( \"no\" ) }", false},
      {"{ gulm :: parse_expected ! ( ) }", false},
      // Values that complete, or may.
      {"{ loop { break ; } }", true},
      {"{ loop { loop { break ; } } }", true},
      {"{ let x = a ( ) ? ; }", true},
      {"{ }", true},
      // A `;` after the last expression.
      {"{ a ( ) ? ; }", false},
      {"{ Ok ( a ( ) ? ) ; }", false},
      {"{ todo ! ( ) ; Ok ( 1 ) }", true},
      {"{ if a ( ) ? { return Ok ( 1 ) } else { return Ok ( 2 ) } }", true},
      {"{ vec ! [ 1 ] }", true},
  };
  for (const auto& [body, converted] : bodies) {
    const std::string out = expand_text(std::string("fn f ( i : & G ) -> R ") + body);
    EXPECT_EQ(out.find("into_result") != std::string::npos, converted) << body << "\n" << out;
    EXPECT_EQ(out.find("IntoResult") != std::string::npos, converted) << body;
  }
  // Without the closure's declaration the never type would become `()` all
  // the same: the conversion stays.
  EXPECT_NE(expand_text("fn f ( i : & G ) -> Result < impl A > { todo ! ( ) }").find("into_result"), std::string::npos);
  EXPECT_NE(expand_text("fn f ( i : & G ) -> Result < impl A > { Ok ( a ( ) ? ) ; }").find("into_result"),
            std::string::npos);
}

TEST(ParserAttribute, FailuresInTheOrderOfTheChecks) {
  struct Case {
    const char* item;
    const char* message;
    const char* at;
    const char* help = nullptr;  // the help line, when there is one
  };
  const char* const kNotFn = "`parser` attribute only supports functions";
  const char* const kNoReturn = "parse function requires return type";
  const char* const kNoInput = "parsing functions require at least one input";
  const char* const kBadInput = "invalid type for parser input";
  const char* const kSharedInput = "the parser input must be a mutable reference (`&mut`)";
  const char* const kNoResult = "a `parser` function must return a `Result`";
  const char* const kResultHelp = "declare `gulm::Result<T>`, or `Result<T, E>` with an error type of your own";
  const char* const kBoxHelp =
      "a parser takes the input itself, `&mut Gulm<…>`: pass `&mut **boxed` where it is called";
  const char* const kRefHelp = "the input parameter binds the reference itself: remove `ref`";
  const char* const kSelfHelp =
      "a `parser` function takes its input first and has no `self`: take the value after the input, "
      "`fn f(input: &mut Gulm<…>, this: &Self)`";
  const char* const kLaterHelp = "the input is the first parameter of a `parser` function: move it to the front";
  const char* const kValueHelp =
      "a parser takes its input by mutable reference, `&mut Gulm<…>`, so that the caller's input moves on with it";
  const char* const kConst = "a `parser` function cannot be `const`: its wrapper calls functions that are not `const`";
  const char* const kAwait =
      "`.await` cannot be used in a `parser` function: the body runs in a closure, which is not `async`";
  const Case cases[] = {
      {"", kNotFn, "call site"},
      {"  struct S ;", kNotFn, "1:3"},
      {"/// d\nstruct S ;", kNotFn, "1:1"},
      {"#[a] enum E { }", kNotFn, "1:1"},
      {"impl S { fn f ( i : & G ) -> R { } }", kNotFn, "1:1"},
      {"fn f ( i : & G ) -> R ;", "a `parser` function needs a body", "1:23"},
      // What does not read is the reader's error (the compiler has reported
      // it already, and the entry adds nothing of its own).
      {"fn f ( i : & G ) -> R { } fn g ( ) { }", "unexpected token", "1:27"},
      {"pub fn f ( i : & G ) -> R { let x = ; }", "expected expression", "1:37"},
      {"fn f ( ) { }", kNoReturn, "1:1"},
      {"pub async fn f ( i : & mut G ) { }", kNoReturn, "1:5"},
      {"#[a] pub(crate) const unsafe extern \"C\" fn f ( ) { }", kNoReturn, "1:17"},
      {"unsafe fn f ( ) { }", kNoReturn, "1:1"},
      {"fn f ( ) -> R { }", kNoInput, "1:6"},
      {"fn f < T > ( ) -> R where T : A { }", kNoInput, "1:12"},
      {"fn f ( & mut self ) -> R { }", kBadInput, "1:8", kSelfHelp},
      {"fn f ( &'a self , i : & G ) -> R { }", kBadInput, "1:8", kSelfHelp},
      {"fn f ( mut self ) -> R { }", kBadInput, "1:8", kSelfHelp},
      {"fn f ( self : & mut Self ) -> R { }", kBadInput, "1:8", kSelfHelp},
      {"fn f ( _ : & mut G ) -> R { }", kBadInput, "1:8"},
      {"fn f ( ( a , b ) : & mut T ) -> R { }", kBadInput, "1:8"},
      {"fn f ( & i : & G ) -> R { }", kBadInput, "1:8"},
      {"fn f ( S { i } : & G ) -> R { }", kBadInput, "1:8"},
      {"fn f ( i : G ) -> R { }", kBadInput, "1:8"},
      {"fn f ( i : gulm :: Gulm < I > ) -> R { }", kBadInput, "1:8", kValueHelp},
      {"fn f ( n : u8 , i : & mut Gulm < I > ) -> R { }", kBadInput, "1:8", kLaterHelp},
      {"fn f ( n : u8 , i : & G ) -> R { }", kBadInput, "1:8"},
      {"fn f ( i : * mut G ) -> R { }", kBadInput, "1:8"},
      {"fn f ( #[attr] #[b] i : G ) -> R { }", kBadInput, "1:8"},
      {"fn f ( ref i : & mut G ) -> R { }", kBadInput, "1:8", kRefHelp},
      {"fn f ( ref mut i : & mut G ) -> R { }", kBadInput, "1:8", kRefHelp},
      {"fn f ( i : & Gulm < I > ) -> R { }", kSharedInput, "1:12"},
      {"fn f ( i : &'a gulm :: Gulm < I > ) -> R { }", kSharedInput, "1:12"},
      {"fn f ( i : & mut Box < Gulm < & str > > ) -> R { }", kBadInput, "1:18", kBoxHelp},
      {"fn f ( i : & mut G ) -> Option < u8 > { }", kNoResult, "1:25", kResultHelp},
      {"fn f ( i : & mut G ) -> ( ) { }", kNoResult, "1:25", kResultHelp},
      {"fn f ( i : & mut G ) -> ( & str ) { }", kNoResult, "1:25", kResultHelp},
      {"fn f ( i : & mut G ) -> std :: string :: String { }", kNoResult, "1:25", kResultHelp},
      {"pub const fn f ( i : & G ) -> R { }", kConst, "1:5"},
      {"async fn f ( i : & G ) -> R { let x = a . await ; x }", kAwait, "1:43"},
      {"async fn f ( i : & G ) -> R { async { a . await } ; b ( ) . c . await }", kAwait, "1:65"},
  };
  for (const Case& c : cases) {
    SourceMap map;
    auto r = expand(c.item, "", map);
    ASSERT_FALSE(r.ok()) << c.item;
    const diagnostic::Diagnostic& d = r.error();
    EXPECT_EQ(d.message, c.message) << c.item;
    ASSERT_EQ(d.spans.size(), 1u) << c.item;
    EXPECT_EQ(map.at(d.spans[0]), c.at) << c.item;
    if (c.help == nullptr) {
      EXPECT_TRUE(d.children.empty()) << c.item;
    } else {
      ASSERT_EQ(d.children.size(), 1u) << c.item;
      EXPECT_EQ(d.children[0].level, diagnostic::Level::Help) << c.item;
      EXPECT_EQ(d.children[0].message, c.help) << c.item;
    }
  }
}

// After every error the entry reports, the function stays with its
// signature: expanded when the error allows it, else with the error as its
// body (after a syntax error, which the compiler has reported, a body that
// only diverges).
TEST(ParserAttribute, EveryErrorLeavesTheFunctionWithItsSignature) {
  struct Case {
    const char* args;
    std::string item;
    const char* signature;
    const char* error;  // the last error's message, or "" for none
    bool expanded;
  };
  const std::string deep = std::string(10000, '(') + "1" + std::string(10000, ')');
  const Case cases[] = {
      {"rewind, foo", "pub fn f ( i : & G ) -> R { a ( ) ? }", "pub fn f ( i : & G ) -> R",
       "unknown attribute argument `foo`", true},
      {"rewind, rewind", "fn f ( i : & G ) -> R { a ( ) ? }", "fn f ( i : & G ) -> R",
       "repeated attribute argument `rewind`", true},
      {"rewind peek", "fn f ( i : & G ) -> R { a ( ) ? }", "fn f ( i : & G ) -> R", "expected `,`", true},
      {"", "#[parser] #[a] fn f ( i : & G ) -> R { }", "# [ a ] # [ inline ] fn f ( i : & G ) -> R",
       "the `parser` attribute is applied more than once", true},
      {"", "pub const fn f ( i : & G ) -> R { }", "pub const fn f ( i : & G ) -> R",
       "a `parser` function cannot be `const`: its wrapper calls functions that are not `const`", false},
      {"", "async fn f ( i : & G ) -> R { a . await }", "async fn f ( i : & G ) -> R",
       "`.await` cannot be used in a `parser` function: the body runs in a closure, which is not `async`", false},
      {"", "/// d\n#[a] fn f < T > ( ) -> R < T > where T : A { }", "# [ a ] fn f < T > ( ) -> R < T > where T : A",
       "parsing functions require at least one input", false},
      {"", "fn f ( self ) -> R { }", "fn f ( self ) -> R", "invalid type for parser input", false},
      {"", "unsafe extern \"C\" fn f ( i : & G ) { }", "unsafe extern \"C\" fn f ( i : & G )",
       "parse function requires return type", false},
      {"", "fn f ( i : & G ) -> R ;", "fn f ( i : & G ) -> R", "a `parser` function needs a body", false},
      {"", "fn f ( i : & G ) -> R { " + deep + " }", "fn f ( i : & G ) -> R", "nesting too deep", false},
      {"", "fn f ( i : & G ) -> R { let x = ; }", "fn f ( i : & G ) -> R", "", false},
  };
  for (const Case& c : cases) {
    SourceMap map;
    const TokenBuffer out = parser_entry(syntax::lex_or_die(c.args, map), syntax::lex_or_die(c.item, map));
    const std::string text = syntax::to_string(out);
    EXPECT_NE(text.find(norm(c.signature) + " {"), std::string::npos) << c.item << "\n" << text;
    EXPECT_EQ(text.find("___res") != std::string::npos, c.expanded) << c.item;
    const size_t last = text.rfind("compile_error ! {");
    if (*c.error == '\0') {
      EXPECT_EQ(last, std::string::npos) << c.item << "\n" << text;
      EXPECT_NE(text.find("{ :: core :: panic ! ( \"the `parser` attribute could not read this function\" ) }"),
                std::string::npos)
          << c.item << "\n"
          << text;
    } else {
      ASSERT_NE(last, std::string::npos) << c.item;
      EXPECT_EQ(text.substr(last + 19, strlen(c.error)), c.error) << c.item << "\n" << text;
    }
  }
}

// A parser function declared in another one's body is expanded by the
// compiler on its own, with its own input: the outer rewrite leaves it alone,
// while other nested functions are rewritten with the outer input.
TEST(ParserAttribute, NestedParserFunctionsAreLeftToTheirOwnExpansion) {
  const std::string out = expand_text(
      "fn outer(input: &mut G) -> R {"
      "  #[parser] fn inner(i: &mut G) -> R { a()?; switch! { _ => 1 } }"
      "  #[gulm::parser(rewind)] fn inner2(i: &mut G) -> R { b()? }"
      "  fn helper(j: &mut G) -> R { c()? }"
      "  #[other::parser] fn foreign(k: &mut G) -> R { d()? }"
      "  Ok(1) }");
  EXPECT_NE(out.find(norm("#[parser] fn inner(i: &mut G) -> R { a()?; switch! { _ => 1 } }")), std::string::npos)
      << out;
  EXPECT_NE(out.find(norm("#[gulm::parser(rewind)] fn inner2(i: &mut G) -> R { b()? }")), std::string::npos) << out;
  EXPECT_NE(out.find(norm("fn helper(j: &mut G) -> R { c(input).map_err :: <_, fn(_) -> _>(|e| e.into())? }")),
            std::string::npos)
      << out;
  // Another crate's attribute of the same name makes no parser function.
  EXPECT_NE(out.find(norm(
                "#[other::parser] fn foreign(k: &mut G) -> R { d(input).map_err :: <_, fn(_) -> _>(|e| e.into())? }")),
            std::string::npos)
      << out;
}

TEST(ParserAttribute, WhichAttributesAreTheParserAttribute) {
  struct Case {
    const char* attr;
    bool fragment;     // the attribute's content handed over as a `$m:meta`
    const char* meta;  // what parser_attribute_meta gives; nullptr for none
  };
  const Case cases[] = {
      {"#[parser]", false, "parser"},
      {"#[parser(rewind, peek)]", false, "parser ( rewind , peek )"},
      {"#[gulm::parser]", false, "gulm :: parser"},
      {"#[::gulm::parser(raw)]", false, ":: gulm :: parser ( raw )"},
      {"#[gulm_codegen::parser]", false, "gulm_codegen :: parser"},
      {"#[parser(rewind)]", true, "parser ( rewind )"},
      {"#[::parser]", false, nullptr},
      {"#[other::parser]", false, nullptr},
      {"#[a::gulm::parser]", false, nullptr},
      {"#[gulm::parser::x]", false, nullptr},
      {"#[parser = 1]", false, nullptr},
      {"#[parsers]", false, nullptr},
      {"#![parser]", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attr) + (c.fragment ? " as a fragment" : ""));
    SourceMap map;
    TokenBuffer toks = syntax::lex_or_die(c.attr, map);
    if (c.fragment) {
      // `#` `[` « content » `]`
      TokenBuffer wrapped;
      wrapped.push(toks[0]);
      const size_t open = wrapped.open_group(syntax::Delimiter::Bracket);
      const size_t none = wrapped.open_group(syntax::Delimiter::None);
      for (size_t i = 2; i + 1 < toks.size(); ++i) wrapped.push(toks[i]);
      wrapped.close_group(none);
      wrapped.close_group(open);
      toks = std::move(wrapped);
    }
    auto attrs = syntax::parse_outer_attrs_all(toks);
    if (!attrs.ok()) attrs = syntax::parse_all(toks, syntax::parse_inner_attrs);
    ASSERT_TRUE(attrs.ok()) << attrs.error().message();
    ASSERT_EQ(attrs->size(), 1u);
    const syntax::Node* meta = parser_attribute_meta((*attrs)[0]);
    if (!c.meta) {
      EXPECT_EQ(meta, nullptr) << syntax::node_text(*meta);
    } else {
      ASSERT_NE(meta, nullptr);
      EXPECT_EQ(syntax::node_text(*meta), c.meta);
    }
  }
}

TEST(ParserAttribute, InputParameterAcceptedForms) {
  struct Case {
    const char* item;
    const char* ident;
    const char* ty;
  };
  const Case cases[] = {
      {"fn f ( input : & mut Gulm < I > ) -> R { }", "input", "Gulm < I >"},
      {"fn f ( mut input : & mut Gulm < I > ) -> R { }", "input", "Gulm < I >"},
      {"fn f ( input @ _ : & mut Gulm < I > , n : usize ) -> R { }", "input", "Gulm < I >"},
      {"fn f ( mut r#in : &'a mut [ u8 ] , ( a , b ) : T ) -> R { }", "r#in", "[ u8 ]"},
      {"fn f ( #[a] i : & & u8 ) -> R { }", "i", "& u8"},
  };
  for (const Case& c : cases) {
    SourceMap map;
    auto item = syntax::parse_item_all(syntax::lex_or_die(c.item, map));
    ASSERT_TRUE(item.ok()) << c.item;
    auto r = extract_input_ident_ty(*item);
    ASSERT_TRUE(r.ok()) << c.item << ": " << r.error().message;
    EXPECT_EQ(r->ident.text, c.ident) << c.item;
    EXPECT_EQ(syntax::node_text(r->ty), norm(c.ty)) << c.item;
  }
  EXPECT_EQ(parse_marker_ident(Span{7}).text, "____parse_parse_marker");
  EXPECT_EQ(parse_marker_ident(Span{7}).span, Span{7});
  EXPECT_EQ(parser_info_ident(Span{9}).text, "____parse_parser_info");
  EXPECT_EQ(parser_info_ident(Span{9}).span, Span{9});
}

size_t find(const TokenBuffer& b, std::string_view text, size_t from = 0) {
  for (size_t i = from; i < b.size(); ++i) {
    const Token& t = b[i];
    if ((t.is_ident() || t.is_literal()) && t.text == text) return i;
    if (t.is_punct() && text.size() == 1 && t.ch == text[0]) return i;
    if (t.is_open() && t.delim != syntax::Delimiter::None && text == std::string(1, "({["[static_cast<int>(t.delim)]))
      return i;
  }
  ADD_FAILURE() << "no token `" << text << "` after " << from;
  return b.size() - 1;
}

TEST(ParserAttribute, FunctionSpanIsItsFirstToken) {
  struct Case {
    const char* item;
    const char* at;
  };
  const Case cases[] = {
      {"\n  /// d\n  #[a] pub fn f ( i : & G ) -> R { }", "2:3"},
      {"#[a] /** d */ fn f ( i : & G ) -> R { }", "1:1"},
      {"  pub(crate) fn f ( i : & G ) -> R { }", "1:3"},
      {"  async unsafe fn f ( i : & G ) -> R { }", "1:3"},
      {"  async fn f ( i : & G ) -> R { }", "1:3"},
      {"  fn f ( i : & G ) -> R { }", "1:3"},
  };
  for (const Case& c : cases) {
    SourceMap map;
    auto r = expand(c.item, "", map);
    ASSERT_TRUE(r.ok()) << c.item << ": " << r.error().message;
    // The first token of the new body.
    EXPECT_EQ(map.at((*r)[find(*r, "let")].span), c.at) << c.item;
  }
}

TEST(ParserAttribute, SpansOfTheGeneratedCode) {
  SourceMap map;
  const char* item = "/// d\n#[a]\npub fn r#match ( input : & mut Gulm < I > ) -> Result < u8 , I > { Ok ( 1 ) }";
  //                                    3:8            3:18
  auto r = expand(item, "\n\n\n\n\n   rewind, peek", map);  // rewind 6:4, peek 6:12
  ASSERT_TRUE(r.ok()) << r.error().message;
  const TokenBuffer& out = *r;
  auto at = [&](size_t i) { return map.at(out[i].span); };

  // The allow attribute and `#[inline]` carry the call site; the user's
  // attributes keep their spans.
  const size_t doc = find(out, "doc");
  for (size_t i = 0; i + 2 < doc; ++i) EXPECT_EQ(at(i), "call site") << i;
  EXPECT_EQ(at(doc - 2), "1:1");
  const size_t inline_ = find(out, "inline");
  EXPECT_EQ(at(inline_ - 6), "2:1");  // `#` of `#[a]`
  for (size_t i = inline_ - 2; i <= inline_ + 1; ++i) EXPECT_EQ(at(i), "call site") << i;
  EXPECT_EQ(at(inline_ + 2), "3:1");  // `pub`

  // Main block: literal tokens at the function's first token (the doc
  // comment); crate prefix, name and flag at the call site.
  const size_t let = find(out, "let");
  EXPECT_EQ(at(let), "1:1");
  EXPECT_EQ(at(let - 1), "1:1");        // the new body's `{`
  EXPECT_EQ(at(let + 1), "1:1");        // `___info`
  EXPECT_EQ(at(let + 3), "call site");  // `gulm`
  EXPECT_EQ(at(let + 4), "1:1");        // `::`
  const size_t name = find(out, "\"r#match\"");
  EXPECT_EQ(at(name), "call site");
  EXPECT_EQ(at(find(out, "false")), "call site");
  const size_t brace = find(out, "{", let);  // `ParserInfo {`
  EXPECT_EQ(at(brace), "1:1");
  EXPECT_EQ(map.at(out[brace].span_open), "1:1");
  EXPECT_EQ(map.at(out[out[brace].match].span), "1:1");

  // The closure: its parameters are the hidden identifiers, the info one
  // at the function's name and the marker at the input's name, both with
  // the hygiene of the expansion.
  auto hygienic = [&](size_t i) { return syntax::hygienic_at(map, out[i].span); };
  const size_t info = find(out, "____parse_parser_info");
  EXPECT_EQ(at(info - 1), "1:1");  // `|`
  EXPECT_EQ(hygienic(info), "expansion 3:8");
  const size_t marker = find(out, "____parse_parse_marker");
  EXPECT_EQ(hygienic(marker), "expansion 3:18");
  EXPECT_EQ(at(marker + 1), "1:1");  // `:`
  // Its type, `& mut _`, is left to inference, at the function.
  const size_t marker_type = find(out, "_", marker);
  EXPECT_EQ(marker_type, marker + 4);
  EXPECT_EQ(at(marker_type), "1:1");
  // Its return type is the declared one, with its own spans, after `->`
  // at the function.
  const size_t arrow = find(out, "|", marker_type) + 1;
  ASSERT_TRUE(out[arrow].is_punct('-') && out[arrow + 1].is_punct('>'));
  EXPECT_EQ(at(arrow), "1:1");
  EXPECT_EQ(at(arrow + 2), "3:48");  // `Result`
  // The conversion stands at the body's value, `Ok` (3:68).
  const size_t use = find(out, "use", arrow);
  EXPECT_EQ(at(use), "1:1");
  const size_t convert = find(out, "into_result", use);
  for (size_t i = convert - 3; i <= convert + 1; ++i) EXPECT_EQ(at(i), "3:68") << i;  // `IntoResult :: into_result (`
  EXPECT_EQ(at(out[convert + 1].match), "3:68");
  // The declaration of `___mark` and every use carry the hygiene of the
  // expansion, at the function or, in a rewind, at the keyword.
  const size_t mark = find(out, "___mark");
  EXPECT_EQ(hygienic(mark), "expansion 1:1");

  // Rewinding: the `Ok` arm's statement at `peek`, the `Err` arms' at
  // `rewind`; the input and its type keep their own spans.
  size_t rewind_to = find(out, "rewind_to");
  const char* expected_kw[] = {"6:12", "6:4", "6:4"};
  for (const char* kw : expected_kw) {
    const size_t lt = rewind_to - 16;  // `< Gulm < I > as gulm :: input :: Rewind > ::`
    ASSERT_TRUE(out[lt].is_punct('<'));
    EXPECT_EQ(at(lt), kw);
    EXPECT_EQ(at(lt + 1), "3:32");       // `Gulm`
    EXPECT_EQ(at(lt + 5), kw);           // `as`
    EXPECT_EQ(at(lt + 6), "call site");  // `gulm`
    EXPECT_EQ(at(lt + 9), kw);           // `input` of the path
    EXPECT_EQ(at(rewind_to), kw);
    EXPECT_EQ(at(rewind_to + 1), kw);                                    // `(`
    EXPECT_EQ(at(rewind_to + 2), "3:18");                                // the input
    EXPECT_EQ(hygienic(rewind_to + 4), std::string("expansion ") + kw);  // `___mark`
    EXPECT_EQ(at(rewind_to + 6), kw);                                    // `;`
    if (kw != expected_kw[2]) rewind_to = find(out, "rewind_to", rewind_to + 1);
  }
  // The tail `___res`, then the new body's `}`, which ends the output.
  ASSERT_GE(out.size(), 2u);
  EXPECT_TRUE(out[out.size() - 2].is_ident("___res"));
  EXPECT_EQ(at(out.size() - 2), "1:1");
  EXPECT_TRUE(out[out.size() - 1].is_close());
  EXPECT_EQ(at(out.size() - 1), "1:1");
}

}  // namespace
}  // namespace gulm::expand
