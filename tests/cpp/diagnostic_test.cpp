/*
 * Checks how a diagnostic with its children turns into a flat list of spans and messages, and then
 * into `compile_error!` tokens. The encoding cases restyle a diagnostic a given number of times,
 * encode it once and compare the entries as text, with the escape bytes made visible. The token
 * cases emit a diagnostic and check each invocation token by token, decoding its string literal to
 * get the message back. Both kinds share the spans and the line macros below, so a change in the
 * rendered form shows up in both.
 */
#include "diagnostic/diagnostic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace gulm::diagnostic {
namespace {

using syntax::Delimiter;
using syntax::Spacing;
using syntax::Token;
using syntax::TokenKind;

// Distinct ids, so that an entry placed at the wrong span differs in the comparison.
const Span A{1};
const Span B{2};
const Span C{3};

// The rendered lines, written out byte by byte.
#define ESC "\x1b"
// These macros join adjacent string literals, so `m` must be a literal or another of these macros,
// never a variable.
#define HELP_LINE(m) ESC "[1;34m= " ESC "[0m" ESC "[1;36mhelp" ESC "[0m" ESC "[39m: " ESC "[0m" ESC "[1;39m" m ESC "[0m"
#define NOTE_TAG(m) ESC "[1;34m[" ESC "[0m" ESC "[1;32mnote" ESC "[0m" ESC "[1;34m] " ESC "[0m" ESC "[1;39m" m ESC "[0m"
#define WARNING_TAG(m) \
  ESC "[1;34m[" ESC "[0m" ESC "[1;33mwarning" ESC "[0m" ESC "[1;34m] " ESC "[0m" ESC "[1;39m" m ESC "[0m"
// The wrapping that one round of restyling puts around a child's message. Nested, it stands for
// several rounds: BOLD(BOLD("H")) is "H" after two.
#define BOLD(m) ESC "[1;39m" m ESC "[0m"

using Entries = std::vector<ParseError::Entry>;

// A diagnostic as text: level, span id ("-" for none), message with ESC
// shown as `\e`, then the children in braces.
std::string describe(const Diagnostic& d) {
  // Indexed by the numeric value of the level, so the order must follow the enumerators of
  // `Level`.
  static const char* const words[] = {"error", "warning", "note", "help"};
  std::string out = words[static_cast<int>(d.level)];
  // Only the first span is shown; a diagnostic with several reads the same as one with just that
  // span.
  out += d.spans.empty() ? std::string("@-") : "@" + std::to_string(d.spans.front().id);
  out += ' ';
  for (char c : d.message) out += c == '\x1b' ? std::string("\\e") : std::string(1, c);
  if (!d.children.empty()) {
    out += " {";
    // Children are described by recursion, so nested ones get braces of their own.
    for (size_t i = 0; i < d.children.size(); ++i) out += (i ? ", " : "") + describe(d.children[i]);
    out += "}";
  }
  return out;
}

// The same for encoded entries, as `(span id, message)`. Line ends inside a message stay as they
// are; only ESC is replaced.
std::string describe(const Entries& entries) {
  std::string out;
  for (const auto& e : entries) {
    out += "(" + std::to_string(e.span.id) + ", ";
    for (char c : e.message) out += c == '\x1b' ? std::string("\\e") : std::string(1, c);
    out += ") ";
  }
  return out;
}

struct Case {
  const char* name;
  // The diagnostic as built, before any restyling.
  Diagnostic input;
  // Restyling rounds before the encoding.
  int rounds;
  // The entries in order; one message may hold several lines, since a help is joined to the entry
  // before it.
  Entries expected;
};

TEST(Diagnostic, TextEncoding) {
  const Case cases[] = {
      {"a help joins the error's entry", Diagnostic::error(A, "E").help("H"), 0, {{A, "E\n" HELP_LINE("H")}}},
      {"a note becomes an entry of its own, after the help",
       Diagnostic::error(A, "E").help("H").note(B, "N"),
       0,
       {{A, "E\n" HELP_LINE("H")}, {B, NOTE_TAG("N")}}},
      {"a help after a note joins the note's entry",
       Diagnostic::error(A, "E").note(B, "N").help("H"),
       0,
       {{A, "E"}, {B, NOTE_TAG("N") "\n" HELP_LINE("H")}}},
      {"a diagnostic without a span is a joined line at the call site",
       [] {
         // Filled in field by field, since this one has no span and is no error. `spans` stays
         // empty, which is what sends the line to the call site.
         Diagnostic d;
         d.level = Level::Help;
         d.message = "H";
         return d;
       }(),
       0,
       {{Span::call_site(), HELP_LINE("H")}}},
      {"a plain error survives repeated restyling", Diagnostic::error(A, "E"), 3, {{A, "E"}}},
      {"each round styles a child's message once more",
       Diagnostic::error(A, "E").help("H").note(B, "N"),
       2,
       {{A, "E\n" HELP_LINE(BOLD(BOLD("H")))}, {B, NOTE_TAG(BOLD(BOLD("N")))}}},
      {"an error child with a span is not styled",
       Diagnostic(ParseError(Entries{{A, "a"}, {B, "b"}})),
       2,
       {{A, "a"}, {B, "b"}}},
      {"a tagged diagnostic styles its own message too",
       [] {
         // Unlike the help above, this one has a span, so it becomes a tagged entry at B. Its own
         // message is styled as well, which an error's is not.
         Diagnostic d;
         d.level = Level::Warning;
         d.message = "W";
         d.spans.push_back(B);
         return d;
       }(),
       1,
       {{B, WARNING_TAG(BOLD("W"))}}},
      {"an unknown attribute argument, as the user sees it",
       Diagnostic::error(C, "unknown attribute argument `foo`").help("supported arguments are: `rewind`, `peek`"),
       1,
       {{C, "unknown attribute argument `foo`\n" ESC "[1;34m= " ESC "[0m" ESC "[1;36mhelp" ESC "[0m" ESC "[39m: " ESC
            "[0m" ESC "[1;39m" ESC "[1;39msupported arguments are: `rewind`, `peek`" ESC "[0m" ESC "[0m"}}},
      {"a reader's error", Diagnostic(ParseError(A, "expected `,`")), 0, {{A, "expected `,`"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because the table is const and each round consumes its input.
    Diagnostic d = c.input;
    // With 0 rounds the diagnostic is encoded exactly as built, so the messages carry no extra
    // wrapping.
    for (int i = 0; i < c.rounds; ++i) d = restyle(std::move(d));
    EXPECT_EQ(describe(encode(std::move(d)).entries()), describe(c.expected));
  }
}

TEST(Diagnostic, Builders) {
  Diagnostic d = Diagnostic::error(A, "E");
  // The result of the chain is dropped on purpose: the builders must change `d` itself. The help
  // takes no span and shows as `@-`.
  d.help("H").note(B, "N");
  EXPECT_EQ(describe(d), "error@1 E {help@- H, note@2 N}");
}

// Reads back the value of a string literal as the lexer of the compiler
// would, for the escapes that string literals can use.
std::string literal_value(const std::string& lit) {
  // An EXPECT rather than an ASSERT, because an ASSERT can only stand in a function that returns
  // void. The size is tested first, so an empty string is not asked for its ends.
  EXPECT_TRUE(lit.size() >= 2 && lit.front() == '"' && lit.back() == '"') << lit;
  std::string out;
  // Starts after the opening quote and stops before the closing one.
  for (size_t i = 1; i + 1 < lit.size(); ++i) {
    const char c = lit[i];
    if (c != '\\') {
      EXPECT_NE(c, '"') << lit;
      EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "unescaped control character in " << lit;
      out += c;
      continue;
    }
    // Steps onto the character after the backslash; the loop's own step then moves past it, so
    // simple escapes need no further move.
    const char e = lit[++i];
    switch (e) {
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
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case '\'':
        out += '\'';
        break;
      case 'x':
        // `i` is on the `x`, and exactly two hex digits follow: for `\x1b` they are read from `i +
        // 1`, and `i` is left on the `b`.
        out += static_cast<char>(std::stoi(lit.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      case 'u': {
        const size_t close = lit.find('}', i);
        const uint32_t cp = static_cast<uint32_t>(std::stoul(lit.substr(i + 2, close - i - 2), nullptr, 16));
        EXPECT_LT(cp, 0x80u) << "only ASCII is expected in " << lit;
        out += static_cast<char>(cp);
        i = close;
        break;
      }
      default:
        ADD_FAILURE() << "unknown escape in " << lit;
    }
  }
  return out;
}

// The eight token trees (and the group's content) of one invocation at
// `span`, starting at `toks[at]`, with the message `message`.
void expect_invocation(const TokenBuffer& toks, size_t at, Span span, const std::string& message) {
  // Ten tokens lie flat in the buffer, the group's open, content and close included. Stopping here
  // keeps the indexing below in range, but leaves only this helper, not the test that called it.
  ASSERT_LE(at + 10, toks.size());
  struct Want {
    TokenKind kind;
    const char* text;
    Spacing spacing;
  };
  // The first `:` of each pair is joint, so that the two read as one `::`. The literal's text is
  // left empty here because it is decoded and compared at the end.
  const Want want[] = {
      {TokenKind::Punct, ":", Spacing::Joint},    {TokenKind::Punct, ":", Spacing::Alone},
      {TokenKind::Ident, "core", Spacing::Alone}, {TokenKind::Punct, ":", Spacing::Joint},
      {TokenKind::Punct, ":", Spacing::Alone},    {TokenKind::Ident, "compile_error", Spacing::Alone},
      {TokenKind::Punct, "!", Spacing::Alone},    {TokenKind::Open, "{", Spacing::Alone},
      {TokenKind::Literal, "", Spacing::Alone},   {TokenKind::Close, "}", Spacing::Alone},
  };
  for (size_t k = 0; k < std::size(want); ++k) {
    const Token& t = toks[at + k];
    SCOPED_TRACE("token " + std::to_string(at + k));
    EXPECT_EQ(t.kind, want[k].kind);
    EXPECT_EQ(t.span, span);
    if (t.kind == TokenKind::Punct) {
      EXPECT_EQ(std::string(1, t.ch), want[k].text);
      EXPECT_EQ(t.spacing, want[k].spacing);
    } else if (t.kind == TokenKind::Ident) {
      EXPECT_EQ(t.text, want[k].text);
    } else if (t.kind == TokenKind::Open || t.kind == TokenKind::Close) {
      EXPECT_EQ(t.delim, Delimiter::Brace);
    }
  }
  const Token& open = toks[at + 7];
  EXPECT_EQ(open.span_open, span);
  EXPECT_EQ(open.span_close, span);
  // The match is an index into the whole buffer, not relative to the invocation: with `at` 10 the
  // open brace is token 17 and its match is 19.
  EXPECT_EQ(open.match, at + 9);
  EXPECT_EQ(literal_value(toks[at + 8].text.str()), message);
}

TEST(Diagnostic, EmitItem) {
  // The quotes and the backslash in the message must be escaped in the literal and come back
  // unchanged.
  const Diagnostic d = Diagnostic::error(A, "bad \"x\" \\ here").help("H").note(B, "N");
  // Two entries of ten tokens each make 20; the help adds none, as it joins the error's message.
  const TokenBuffer toks = emit_item(d);
  ASSERT_EQ(toks.size(), 20u);
  expect_invocation(toks, 0, A, "bad \"x\" \\ here\n" HELP_LINE("H"));
  expect_invocation(toks, 10, B, NOTE_TAG("N"));
}

TEST(Diagnostic, EmitExpr) {
  const Diagnostic d = Diagnostic::error(A, "E").note(B, "N");
  // The count is 1 + 10 + 1 + 10 + 1 = 23: the open brace, an invocation, `;`, an invocation and
  // the close brace at index 22.
  const TokenBuffer toks = emit_expr(d);
  // The last invocation has no `;`: it is the block's value.
  ASSERT_EQ(toks.size(), 23u);
  const Token& block = toks[0];
  EXPECT_TRUE(block.is_open(Delimiter::Brace));
  EXPECT_TRUE(block.span.is_call_site());
  EXPECT_TRUE(block.span_open.is_call_site());
  EXPECT_TRUE(block.span_close.is_call_site());
  EXPECT_EQ(block.match, 22u);
  expect_invocation(toks, 1, A, "E");
  EXPECT_TRUE(toks[11].is_punct(';'));
  EXPECT_EQ(toks[11].spacing, Spacing::Alone);
  // The separator takes the span of the invocation before it, while the block's braces stand at
  // the call site.
  EXPECT_EQ(toks[11].span, A);
  expect_invocation(toks, 12, B, NOTE_TAG("N"));
  EXPECT_TRUE(toks[22].is_close());
  EXPECT_TRUE(toks[22].span.is_call_site());
}

}  // namespace
}  // namespace gulm::diagnostic
