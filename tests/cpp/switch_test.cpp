// The `switch!` macro end to end inside the core: body tokens in, the
// expansion or the compile-error block out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expand/entry.h"
#include "macro_input/stream_ext.h"
#include "macro_input/switch.h"
#include "syntax/read/grammar.h"
#include "syntax/views/views.h"
#include "syntax/lex/lexer.h"
#include "testing.h"

namespace {

using namespace gulm;
using syntax::Delimiter;
using syntax::SourceMap;
using syntax::Span;
using syntax::Token;
using syntax::TokenBuffer;

const std::string kCtx = "[____parse_parser_info; input; ____parse_parse_marker; Result<u8, I>]";

// The value of a string literal written by the emitter.
std::string unescape(const std::string& lit) {
  std::string out;
  for (size_t i = 1; i + 1 < lit.size(); ++i) {
    if (lit[i] != '\\') {
      out += lit[i];
      continue;
    }
    const char c = lit[++i];
    switch (c) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case '0':
        out += '\0';
        break;
      case 'u': {
        const size_t close = lit.find('}', i);
        out += static_cast<char>(std::stoi(lit.substr(i + 2, close - i - 2), nullptr, 16));
        i = close;
        break;
      }
      default:
        out += c;
    }
  }
  return out;
}

struct Entry {
  std::string at;
  std::string message;
};

// The compile-error invocations of an expression-position error block, as
// (line:col, message); empty when `out` is not such a block.
std::vector<Entry> errors(const TokenBuffer& out, const SourceMap& map) {
  std::vector<Entry> found;
  const auto& t = out.tokens();
  if (t.empty() || !t[0].is_open(Delimiter::Brace) || t[0].match + 1 != t.size()) return found;
  // `: : core : : compile_error ! { "…" }` per entry, a `;` between two.
  size_t i = 1;
  for (; i + 10 <= t.size() - 1; i += 11) {
    if (!t[i + 2].is_ident("core") || !t[i + 5].is_ident("compile_error")) return {};
    found.push_back({map.at(t[i].span), unescape(t[i + 8].text.str())});
    if (i + 10 == t.size() - 1) return found;
    if (!t[i + 10].is_punct(';')) return {};
  }
  return {};
}

std::string esc(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\x1b' ? std::string("<ESC>") : std::string(1, c);
  return out;
}

// The note line that reaches the user: the tagged note line, its message
// styled once by each encoding on the way out of the grammar.
std::string note_line(const std::string& message, int layers) {
  std::string m = message;
  for (int i = 0; i < layers; ++i) m = "\x1b[1;39m" + m + "\x1b[0m";
  return "\x1b[1;34m[\x1b[0m\x1b[1;32mnote\x1b[0m\x1b[1;34m] \x1b[0m" + m;
}

struct ErrorCase {
  const char* body;
  std::vector<Entry> expected;  // an empty message: the facility's own wording
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.body; }

class SwitchErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SwitchErrors, MessageAndPlace) {
  const ErrorCase& c = GetParam();
  SourceMap map;
  TokenBuffer out = expand::switch_entry(syntax::lex_or_die(c.body, map));
  std::vector<Entry> got = errors(out, map);
  ASSERT_EQ(got.size(), c.expected.size()) << c.body << "\n=> " << syntax::to_string(out);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].at, c.expected[i].at) << c.body << " entry " << i << ": " << esc(got[i].message);
    if (!c.expected[i].message.empty()) {
      EXPECT_EQ(esc(got[i].message), esc(c.expected[i].message)) << c.body;
    }
  }
}

// A message with its help line, the help styled once by each encoding on
// the way out of the grammar (one more from inside a call pattern).
std::string with_help(const std::string& message, const std::string& help, int layers) {
  std::string h = help;
  for (int i = 0; i < layers; ++i) h = "\x1b[1;39m" + h + "\x1b[0m";
  return message + "\n\x1b[1;34m= \x1b[0m\x1b[1;36mhelp\x1b[0m\x1b[39m: \x1b[0m" + h;
}

// The two messages for attributes on arms.
const std::string kCfgHelp = "put the `#[cfg]` on the statement or item that holds the `switch!`";
const std::string kCfgRefused = with_help("`cfg` is not supported on `switch!` arms", kCfgHelp, 3);
const std::string kCfgRefusedInCall = with_help("`cfg` is not supported on `switch!` arms", kCfgHelp, 4);
const std::string kAttrRefused =
    with_help("attributes are not supported on `switch!` arms", "doc comments are accepted, and ignored", 3);

// A switch without the context of a `#[parser]` function.
const std::string kNoContextHelp =
    "`switch!` gets its input from the `#[parser]` function it stands in, which passes it to none inside a "
    "closure given to a call under `?`: put the `switch!` in a `#[parser]` function of its own and call that";

// Line 1 holds the context, line 2 the arms.
#define CTX "[____parse_parser_info; input; ____parse_parse_marker; Result<u8, I>]\n"

INSTANTIATE_TEST_SUITE_P(
    Grammar, SwitchErrors,
    ::testing::Values(
        ErrorCase{"",
                  {{"call site", with_help("unexpected end of input, expected square brackets", kNoContextHelp, 2)}}},
        ErrorCase{"p() => a", {{"1:1", with_help("expected square brackets", kNoContextHelp, 2)}}},
        // A context that does not read gets no help.
        ErrorCase{"[1; input; m; T] p() => a", {{"1:2", "expected identifier"}}},
        ErrorCase{CTX, {{"call site", "unexpected end of input, switch cannot be empty"}}},
        // A lone `,` is a malformed arm, not an empty switch.
        ErrorCase{CTX ",", {{"2:1", ""}}},
        ErrorCase{CTX "_ => a, p() => b", {{"2:1", "unguarded `_` can only appear as the last case"}}},
        ErrorCase{CTX "p() => a,\n_ => b,\n_ => c,\n_ => d",
                  {{"3:1", "unguarded `_` can only appear as the last case"}}},
        ErrorCase{CTX "p() => { a } other() => b", {{"2:14", "expected `,`"}}},
        ErrorCase{CTX "p => a", {{"2:3", "expected parentheses"}}},
        ErrorCase{CTX "p", {{"call site", "unexpected end of input, expected parentheses"}}},
        ErrorCase{CTX "p() a", {{"2:5", "expected `=>`"}}}, ErrorCase{CTX "p() if c a", {{"2:10", "expected `=>`"}}},
        ErrorCase{CTX "p() =>", {{"call site", ""}}}, ErrorCase{CTX "p(a b) => c", {{"2:5", "expected `,`"}}},
        ErrorCase{
            CTX "x@parser1() | parser2() => e",
            {{"2:15", "expected capture name due to previous declaration"}, {"2:1", note_line("declared here", 3)}}},
        ErrorCase{CTX "x@parser1() | y@parser2() => e",
                  {{"2:15", "captured name differs from declaration"}, {"2:1", note_line("declared here", 3)}}},
        ErrorCase{CTX "parser1() | y@parser2() => e", {{"2:13", "captured name differs from declaration"}}},
        // Only the first mismatch counts; texts decide, so `r#x` is not `x`.
        ErrorCase{CTX "x@a() | x@b() | r#x@c() | d() => e",
                  {{"2:17", "captured name differs from declaration"}, {"2:1", note_line("declared here", 3)}}},
        ErrorCase{CTX "_ | parser() => e", {{"2:3", "expected `=>`"}}},
        ErrorCase{CTX "parser() | => e", {{"2:12", ""}}},
        ErrorCase{CTX "self@parser() => e", {{"2:5", "expected parentheses"}}},
        ErrorCase{CTX "x @ (f)(1) => e", {{"2:5", ""}}},
        // The context.
        ErrorCase{"[self; input; m; T] _ => a", {{"1:2", "expected identifier, found keyword `self`"}}},
        ErrorCase{"[1; input; m; T] _ => a", {{"1:2", "expected identifier"}}},
        ErrorCase{"[info input; m; T] _ => a", {{"1:7", "expected `;`"}}},
        ErrorCase{"[info; input; m]", {{"1:16", "expected `;`"}}},
        ErrorCase{"[info; input; m; T;] _ => a", {{"1:19", "unexpected token, expected `]`"}}},
        ErrorCase{"[info; input; m; T U] _ => a", {{"1:20", "unexpected token, expected `]`"}}},
        // The malformed arm wins over the leftover context token.
        ErrorCase{"[info; input; m; T;] p => a", {{"1:24", "expected parentheses"}}},
        // An arm's expression ends where it cannot go on.
        ErrorCase{CTX "p() => a b", {{"2:10", "expected `,`"}}},
        // Attributes on arms and call patterns: refused at their `#`, but for
        // doc comments, which are dropped.
        ErrorCase{CTX "#[cfg(x)] p() => a", {{"2:1", kCfgRefused}}},
        ErrorCase{CTX "p() => a,\n#[cfg_attr(x, allow(y))] _ => b",
                  {{"3:1", with_help("`cfg_attr` is not supported on `switch!` arms", kCfgHelp, 3)}}},
        ErrorCase{CTX "p() => a,\n/// doc\n#[cfg(x)]\n_ => b", {{"4:1", kCfgRefused}}},
        ErrorCase{CTX "#[inline] #[cfg(x)] p() => a", {{"2:1", kAttrRefused}}},
        ErrorCase{CTX "#[doc(hidden)] p() => a", {{"2:1", kAttrRefused}}},
        ErrorCase{CTX "#![doc = \"x\"] p() => a", {{"2:1", kAttrRefused}}},
        ErrorCase{CTX "a() | #[cfg(x)] b() => e", {{"2:7", kCfgRefusedInCall}}},
        ErrorCase{CTX "x@#[cfg(x)] b() => e", {{"2:3", kCfgRefusedInCall}}},
        ErrorCase{CTX "p() => a,\n/// nothing after", {{"3:1", "doc comment is not followed by an arm"}}},
        // A call that passes the input itself, which the expansion passes.
        ErrorCase{CTX "a() => 1,\nx @ b(input, 2) | x @ c(r#input) => x",
                  {{"3:5", "the input is passed to this call by `switch!`: remove the argument `input`"}}},
        ErrorCase{CTX "a(&mut input) | b(inputs) | c(input.x) => 1, _ if d(input) => 2", {}}));

#undef CTX

// Bodies that parse; their expansion is compared in SwitchExpands.
TEST(SwitchGrammar, Accepts) {
  const char* bodies[] = {
      "_ => last_expr",
      "p() => a, _ => b",
      "p() => a, _ => b,",
      "p() => a, q() => b, _ => c",
      "_ if c => a, p() => b",
      "_ if c => a, _ if d => b, _ => e",
      "p() => a",
      "p(a, b,) => a",
      "x@parser1() | x@parser2(a, b, c) => expr(x)",
      "r#x@p() => r#x",
      "x@parser() if x > 1 => e",
      "x@p() if x == S { a: 1 } => e",
      "x@p() if check(x, y) => e",
      "<T as Tr>::p::<u8>(1) => e",
      "::a::b() => e",
      "p() => { a },",
      "/// doc\np() => a, /// two\n/// lines\n_ => b",
  };
  for (const char* b : bodies) {
    SourceMap map;
    syntax::TokenBuffer toks = syntax::lex_or_die(kCtx + " " + b, map);
    auto r = syntax::parse_all(toks, macro_input::stream_parse<macro_input::Switch>);
    EXPECT_TRUE(r.ok()) << b << ": " << (r.ok() ? "" : r.error().message());
  }
}

// A doc comment is dropped: the arm begins, for its span too, at its
// pattern.
TEST(SwitchGrammar, DocCommentsAreDropped) {
  SourceMap map;
  TokenBuffer toks = syntax::lex_or_die(kCtx + "\n/// one\n#[doc = \"two\"]\nx@a() => x", map);
  auto r = syntax::parse_all(toks, macro_input::stream_parse<macro_input::Switch>);
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ(r.value().cases.size(), 1u);
  EXPECT_EQ(map.at(r.value().cases.items[0].span), "4:1");
}

TEST(SwitchGrammar, Records) {
  SourceMap map;
  TokenBuffer toks = syntax::lex_or_die(
      "[info; &mut self.input; mark; Result<u8, I>]\n"
      "x@a(1) | x@b() if x > 0 => x, _ => 0,",
      map);
  auto r = syntax::parse_all(toks, macro_input::stream_parse<macro_input::Switch>);
  ASSERT_TRUE(r.ok()) << r.error().message();
  const macro_input::Switch& sw = r.value();
  EXPECT_EQ(sw.context.info.text, "info");
  EXPECT_EQ(syntax::node_text(sw.context.input), "& mut self . input");
  EXPECT_EQ(syntax::node_text(sw.context.marker), "mark");
  EXPECT_EQ(syntax::node_text(sw.context.output), "Result < u8 , I >");
  ASSERT_EQ(sw.cases.size(), 2u);
  EXPECT_EQ(sw.cases.seps.size(), 2u);  // the trailing `,` is kept

  const macro_input::Case& first = sw.cases.items[0];
  EXPECT_EQ(map.at(first.span), "2:1");
  ASSERT_FALSE(first.pattern.is_wild());
  const auto& alts = first.pattern.calls().list;
  ASSERT_EQ(alts.size(), 2u);
  EXPECT_EQ(alts.seps.size(), 1u);
  ASSERT_TRUE(alts.items[1].named);
  EXPECT_EQ(alts.items[1].name.text, "x");
  EXPECT_EQ(map.at(alts.items[1].span()), "2:10");
  ASSERT_TRUE(first.guarded);
  EXPECT_EQ(syntax::to_string(first.guard.to_tokens()), "x > 0");
  ASSERT_TRUE(alts.items[0].named);
  EXPECT_EQ(alts.items[0].name.text, "x");
  EXPECT_EQ(syntax::node_text(alts.items[0].expr), "a ( 1 )");

  // The call's argument group carries the span of the group as written.
  syntax::Node call = alts.items[0].expr;
  ASSERT_EQ(call.kind, syntax::NodeKind::ExprCall);
  const Token& paren = syntax::ExprCall(call).args().tok;
  EXPECT_EQ(map.at(paren.span), "2:4");
  EXPECT_EQ(paren.span, paren.span_open);
  EXPECT_EQ(paren.span, paren.span_close);

  const macro_input::Case& last = sw.cases.items[1];
  EXPECT_TRUE(last.pattern.is_wild());
  EXPECT_EQ(map.at(last.span), "2:31");
}

// --- the stream operations ---------------------------------------------------

TEST(StreamExt, TryParseRunsTwiceAndOnlyTheSecondRunMoves) {
  SourceMap map;
  TokenBuffer toks = syntax::lex_or_die("a [b c] d", map);
  syntax::UnexpectedSlot slot;
  syntax::DepthCounter depth;
  syntax::ParseStream s(toks, &slot, &depth);
  int runs = 0;
  std::vector<bool> on_real;
  auto reader = [&](syntax::ParseStream& f) -> syntax::Result<Token> {
    ++runs;
    on_real.push_back(f.slot() == &slot);
    GULM_TRY_ASSIGN(Token a, f.parse_ident());
    // Leaves `c` unread inside the brackets.
    GULM_TRY(macro_input::parse_group(f, Delimiter::Bracket, [](syntax::ParseStream& c) { return c.parse_ident(); }));
    return a;
  };
  auto r = macro_input::try_parse(s, reader);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(on_real, (std::vector<bool>{false, true}));
  EXPECT_TRUE(s.peek_ident("d"));
  // Only the run on the real stream recorded the unread `c`.
  EXPECT_TRUE(slot.filled);
  EXPECT_EQ(map.at(slot.span), "1:6");
  EXPECT_EQ(slot.delim, Delimiter::Bracket);

  // A failure leaves the stream where it was and records nothing.
  syntax::UnexpectedSlot slot2;
  syntax::ParseStream t(toks, &slot2, &depth);
  runs = 0;
  auto fail = [&](syntax::ParseStream& f) -> syntax::Result<Token> {
    ++runs;
    GULM_TRY(macro_input::parse_group(f, Delimiter::Bracket, [](syntax::ParseStream& c) { return c.parse_ident(); }));
    return f.parse_ident();
  };
  t.next();  // `a`
  const uint32_t before = t.position();
  auto e = macro_input::try_parse(t, [&](syntax::ParseStream& f) -> syntax::Result<Token> {
    auto x = fail(f);
    if (!x.ok()) return x;
    return syntax::ParseError(f.span(), "refused");
  });
  EXPECT_FALSE(e.ok());
  EXPECT_EQ(e.error().message(), "refused");
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(t.position(), before);
  EXPECT_FALSE(slot2.filled);
  EXPECT_EQ(depth.depth, 0);
}

TEST(StreamExt, ParseGroup) {
  SourceMap map;
  TokenBuffer toks = syntax::lex_or_die("(a) b", map);
  syntax::UnexpectedSlot slot;
  syntax::DepthCounter depth;
  syntax::ParseStream s(toks, &slot, &depth);
  auto wrong = macro_input::parse_group(s, Delimiter::Brace, [](syntax::ParseStream& c) { return c.parse_ident(); });
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().message(), "expected curly braces");
  EXPECT_EQ(map.at(wrong.error().span()), "1:1");
  auto a = macro_input::parse_group(s, Delimiter::Parenthesis, [](syntax::ParseStream& c) { return c.parse_ident(); });
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->text, "a");
  EXPECT_FALSE(slot.filled);
  // None runs the reader on the stream itself.
  auto b = macro_input::parse_group(s, Delimiter::None, [](syntax::ParseStream& c) { return c.parse_ident(); });
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->text, "b");
  EXPECT_TRUE(s.is_empty());
  EXPECT_EQ(depth.depth, 0);
}

// --- expansion -----------------------------------------------------------------

// The expansion of a body, or its compile-error block.
TokenBuffer expand(const std::string& body, SourceMap& map) {
  return expand::switch_entry(syntax::lex_or_die(body, map));
}

void expect_same(const TokenBuffer& got, const std::string& expected) {
  SourceMap scratch;
  TokenBuffer want = syntax::lex_or_die(expected, scratch);
  EXPECT_TRUE(syntax::same_tokens(got, want, false))
      << "got:  " << syntax::to_string(got) << "\nwant: " << syntax::to_string(want);
}

std::string attempt(const std::string& call) {
  return "{ if let None = ___failure { input . begin_arm ( ) . with ( " + call +
         " ) . end ( input , & mut ___failure ) } else { None } }";
}

// A chain of attempts in the block that declares their failure.
std::string wrap(const std::string& chain) {
  return "{ let mut ___failure = None ; if let Some ( ___error ) = ___failure { return Err ( ___error ) ; } " + chain +
         " }";
}

// The end of the chain: `last` unless an arm ended the switch.
std::string last(const std::string& value) {
  return "match ___failure { None => " + value + " , Some ( ___error ) => return Err ( ___error ) , }";
}

const std::string kEnd = last("( )");

const std::string kPrefix = "[ ____parse_parser_info ; input ; ____parse_parse_marker ; Result < u8 , I > ]";

struct ExpansionCase {
  std::string body;
  std::string expected;
};

void PrintTo(const ExpansionCase& c, std::ostream* os) { *os << c.body; }

class SwitchExpands : public ::testing::TestWithParam<ExpansionCase> {};

TEST_P(SwitchExpands, Tokens) {
  SourceMap map;
  expect_same(expand(kCtx + " " + GetParam().body, map), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Codegen, SwitchExpands,
    ::testing::Values(
        // The worked example.
        ExpansionCase{
            "parser() => expr, x@parser1() | x@parser2(a, b, c) => expr(x), _ => last_expr",
            wrap("if let Some ( ___ ) = " + attempt("parser ( input )") +
                 " { expr } else "
                 "if let Some ( x ) = " +
                 attempt("parser1 ( input )") +
                 " { expr ( x ) } "
                 "else if let Some ( x ) = " +
                 attempt("parser2 ( input , a , b , c )") + " { expr ( x ) } else { " + last("last_expr") + " }")},
        ExpansionCase{"_ => e", "e"},
        ExpansionCase{"p() => e",
                      wrap("if let Some ( ___ ) = " + attempt("p ( input )") + " { e } else { " + kEnd + " }")},
        ExpansionCase{"x@p(1) if x > 3 => e, _ => f",
                      wrap("if let Some ( x ) = { match " + attempt("p ( input , 1 )") +
                           " { Some ( x ) if x > 3 => Some ( x ) , _ => None , } } { e } else { " + last("f") + " }")},
        // A guarded `_` before any call needs no check of a failure.
        ExpansionCase{"_ if c => e, p() => f, _ => g",
                      wrap("if c { e } else if let Some ( ___ ) = " + attempt("p ( input )") + " { f } else { " +
                           last("g") + " }")},
        // However many cases, the chain is as flat as one written by hand.
        ExpansionCase{"a() => 1, _ if c => 2, b() => 3", wrap("if let Some ( ___ ) = " + attempt("a ( input )") +
                                                              " { 1 } "
                                                              "else if ___failure . is_none ( ) && ( c ) { 2 } "
                                                              "else if let Some ( ___ ) = " +
                                                              attempt("b ( input )") + " { 3 } else { " + kEnd + " }")},
        ExpansionCase{"_ if c => e", "if c { e } else { }"},
        ExpansionCase{"a() | b() | c() => e", wrap("if let Some ( ___ ) = " + attempt("a ( input )") +
                                                   " { e } "
                                                   "else if let Some ( ___ ) = " +
                                                   attempt("b ( input )") +
                                                   " { e } "
                                                   "else if let Some ( ___ ) = " +
                                                   attempt("c ( input )") + " { e } else { " + kEnd + " }")},
        // Arms are rewritten; guards and call arguments are not.
        ExpansionCase{"p(s()?) if r()? => q()?",
                      wrap("if let Some ( ___ ) = { match " + attempt("p ( input , s ( ) ? )") +
                           " { Some ( ___ ) if r ( ) ? => Some ( ___ ) , _ => None , } } "
                           "{ q ( input ) . map_err :: < _ , fn ( _ ) -> _ > ( | e | e . into ( ) ) ? } else { " +
                           kEnd + " }")},
        // A nested switch gets its own context and expands later.
        ExpansionCase{"p() => switch! { q() => 1, _ => 2 }, _ => 3",
                      wrap("if let Some ( ___ ) = " + attempt("p ( input )") + " { switch ! { " + kPrefix +
                           " q ( ) => 1 , _ => 2 } } else { " + last("3") + " }")},
        ExpansionCase{"p() => parse_thing!(a()?), _ => 3",
                      wrap("if let Some ( ___ ) = " + attempt("p ( input )") + " { parse_thing ! ( " + kPrefix +
                           " a ( input ) . map_err :: < _ , fn ( _ ) -> _ > ( | e | e . into ( ) ) ? ) } else { " +
                           last("3") + " }")},
        // Doc comments on arms leave no trace.
        ExpansionCase{"/// first\np() => e, #[doc = \"x\"] _ => f",
                      wrap("if let Some ( ___ ) = " + attempt("p ( input )") + " { e } else { " + last("f") + " }")},
        // Paths with qualified self and turbofish keep their shape.
        ExpansionCase{"<T as Tr>::p::<u8>() => e, _ => f",
                      wrap("if let Some ( ___ ) = " + attempt("<T as Tr>::p::<u8>(input)") + " { e } else { " +
                           last("f") + " }")}));

TEST(SwitchExpansion, InputIsTakenAsWritten) {
  SourceMap map;
  expect_same(expand("[i; &mut state.input; m; O] x@p(1) => x, _ => 0", map),
              wrap("if let Some ( x ) = { if let None = ___failure { &mut state.input . begin_arm ( ) . with ( "
                   "p ( &mut state.input , 1 ) ) . end ( &mut state.input , & mut ___failure ) } else { None } } "
                   "{ x } else { " +
                   last("0") + " }"));
}

// Spans: the chain's `else` at the case (with the braces after it when no
// `if` follows), `___` at the call pattern, the argument group as written,
// everything added at the call site.
TEST(SwitchExpansion, Spans) {
  struct SpanCase {
    const char* arms;
    // Each `else` as "SPAN if" when an `if` goes on the chain after it, or
    // "SPAN {}" when a block follows that carries the same span.
    std::vector<std::string> elses;
  };
  const SpanCase cases[] = {
      // Nothing follows the last case: a block at its span (which returns a
      // failure of the arms). The attempts skip their call with an `else`
      // of their own after one has ended the switch.
      {"\np(7) => e,\n_ if c => f,\nx@q() => x", {"call site {}", "2:1 if", "call site if", "call site {}", "4:1 {}"}},
      // The last arm's expression in a block at the span of the case before.
      {"\np(7) => e,\n_ if c => f,\nx@q() => x,\n_ => g",
       {"call site {}", "2:1 if", "call site if", "call site {}", "4:1 {}"}},
  };
  for (const SpanCase& sc : cases) {
    SourceMap map;
    TokenBuffer out = expand(kCtx + sc.arms, map);
    const auto& t = out.tokens();
    ASSERT_FALSE(t.empty());

    std::vector<std::string> else_at, underscores_at, if_at;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i].is_ident("else")) {
        ASSERT_TRUE(i + 1 < t.size()) << sc.arms;
        if (t[i + 1].is_ident("if")) {
          else_at.push_back(map.at(t[i].span) + " if");
        } else {
          ASSERT_TRUE(t[i + 1].is_open(Delimiter::Brace)) << sc.arms;
          EXPECT_EQ(t[i + 1].span, t[i].span);
          EXPECT_EQ(t[i + 1].span_open, t[i].span);
          EXPECT_EQ(t[i + 1].span_close, t[i].span);
          EXPECT_EQ(t[t[i + 1].match].span, t[i].span);
          else_at.push_back(map.at(t[i].span) + " {}");
        }
      }
      if (t[i].is_ident("___")) underscores_at.push_back(map.at(t[i].span));
      if (t[i].is_ident("if")) if_at.push_back(map.at(t[i].span));
      if (t[i].is_ident("let") || t[i].is_ident("Some") || t[i].is_ident("None") || t[i].is_ident("begin_arm") ||
          t[i].is_ident("with") || t[i].is_ident("end") || t[i].is_ident("___failure") || t[i].is_ident("Err")) {
        EXPECT_TRUE(t[i].span.is_call_site()) << t[i].text << " at " << map.at(t[i].span);
      }
      if (t[i].is_punct()) {
        // The arms, guard and calls of this body hold no punctuation, so all
        // of it is added by the expansion.
        EXPECT_TRUE(t[i].span.is_call_site()) << t[i].ch << " at " << map.at(t[i].span);
      }
      if (t[i].is_ident("p")) {
        ASSERT_TRUE(i + 1 < t.size() && t[i + 1].is_open(Delimiter::Parenthesis));
        EXPECT_EQ(map.at(t[i + 1].span), "2:2");
        EXPECT_EQ(t[i + 1].span_open, t[i + 1].span);
        EXPECT_EQ(t[i + 1].span_close, t[i + 1].span);
        // The input is interpolated with its own span; the inserted comma is
        // added.
        EXPECT_EQ(map.at(t[i + 2].span), "1:25");
        EXPECT_TRUE(t[i + 3].is_punct(',') && t[i + 3].span.is_call_site());
      }
    }
    // First case: `else` at `p`; the guarded `_` case: call site; the third
    // case: `x`.
    EXPECT_EQ(else_at, sc.elses) << sc.arms;
    EXPECT_EQ(underscores_at, (std::vector<std::string>{"2:1"}));
    // The block's check of the failure, then for each case its `if` and
    // those of its attempts.
    EXPECT_EQ(if_at, (std::vector<std::string>(6, "call site")));
  }
}

}  // namespace
