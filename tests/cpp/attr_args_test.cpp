// The arguments of `#[parser(…)]`.
#include <optional>
#include <string>
#include <vector>

#include "diagnostic/diagnostic.h"
#include "macro_input/attr_args.h"
#include "syntax/tree/stream.h"
#include "testing.h"

namespace gulm::macro_input {
namespace {

using diagnostic::Level;
using syntax::ParseError;
using syntax::SourceMap;
using syntax::Span;

// Runs the reader as the `parser` entry does: over the whole stream through
// `stream_parse`.
syntax::Result<AttrArgs> read(const syntax::TokenBuffer& toks) {
  return syntax::parse_all(toks, stream_parse<AttrArgs>);
}

// Gives a span as "line:column", both counted from 1, and an absent one as "-", so that one string
// comparison covers both whether an argument was given and where.
std::string where(const SourceMap& map, const std::optional<Span>& s) { return s ? map.at(*s) : "-"; }

TEST(AttrArgs, AcceptedLists) {
  struct Case {
    const char* args;
    const char* raw;
    const char* rewind;
    const char* peek;
  };
  // The arguments may come in any order, with a trailing comma or none at all, and each span is
  // that of its own word: in `peek,raw , rewind` the words start at columns 1, 6 and 12.
  const Case cases[] = {
      {"", "-", "-", "-"},
      {"rewind, peek,", "-", "1:1", "1:9"},
      {"raw", "1:1", "-", "-"},
      {"peek,raw , rewind", "1:6", "1:12", "1:1"},
  };
  for (const Case& c : cases) {
    SourceMap map;
    auto r = read(lex_or_die(c.args, map));
    ASSERT_TRUE(r.ok()) << c.args << ": " << r.error().message();
    EXPECT_EQ(where(map, r->raw), c.raw) << c.args;
    EXPECT_EQ(where(map, r->rewind), c.rewind) << c.args;
    EXPECT_EQ(where(map, r->peek), c.peek) << c.args;
  }
}

// The help as it appears inside the encoded message, terminal styling included. The test compares
// whole strings, so a change to any escape sequence here or in the encoder shows up as a failure.
const char kHelpTwice[] =
    "\x1b[1;34m= \x1b[0m\x1b[1;36mhelp\x1b[0m\x1b[39m: \x1b[0m\x1b[1;39m\x1b[1;39m"
    "supported arguments are: `rewind`, `peek`\x1b[0m\x1b[0m";

// Goes through `parse_nested` and not `read`, and expects the first problem alone: `foo, bar`
// reports `foo` and says nothing of `bar`.
TEST(AttrArgs, RejectedListsGiveOneEntryAtTheOffendingToken) {
  struct Case {
    const char* args;
    const char* at;
    std::string message;
  };
  // The help is joined to the message by a newline because the error must stay a single entry.
  auto unknown = [](const char* w) { return "unknown attribute argument `" + std::string(w) + "`\n" + kHelpTwice; };
  // Names are matched exactly, so `Rewind` and `r#rewind` are unknown. A repeated argument is
  // reported where it occurs again, as the last case shows with 3:3, not where it first stood.
  const std::vector<Case> cases = {
      {"foo", "1:1", unknown("foo")},
      {"Rewind", "1:1", unknown("Rewind")},
      {"r#rewind", "1:1", unknown("r#rewind")},
      {"foo, bar", "1:1", unknown("foo")},
      {"raw, rewind, PEEK, nope", "1:14", unknown("PEEK")},
      {"rewind peek", "1:8", "expected `,`"},
      {"rewind = true", "1:8", "expected `,`"},
      {"rewind;", "1:7", "expected `,`"},
      {"\"rewind\"", "1:1", "expected identifier"},
      {"crate", "1:1", "expected identifier, found keyword `crate`"},
      {"rewind, fn", "1:9", "expected identifier, found keyword `fn`"},
      {"_", "1:1", "expected identifier, found keyword `_`"},
      {", rewind", "1:1", "expected identifier"},
      {"rewind,,", "1:8", "expected identifier"},
      {"(rewind)", "1:1", "expected identifier"},
      {"peek, peek", "1:7", "repeated attribute argument `peek`"},
      {"rewind,\nraw,\n  rewind", "3:3", "repeated attribute argument `rewind`"},
  };
  for (const Case& c : cases) {
    SourceMap map;
    auto r = syntax::parse_all(lex_or_die(c.args, map), parse_nested<AttrArgs>);
    ASSERT_FALSE(r.ok()) << c.args;
    // The error as a record read inside another one gives it: restyled
    // once, then encoded for output.
    ParseError emitted = diagnostic::encode(std::move(r).error());
    ASSERT_EQ(emitted.entries().size(), 1u) << c.args;
    EXPECT_EQ(emitted.message(), c.message) << c.args;
    EXPECT_EQ(map.at(emitted.span()), c.at) << c.args;
  }
}

// The attribute reports every rejected argument and applies the others.
TEST(AttrArgs, ReadingLeavesOutWhatItRejects) {
  struct Case {
    const char* args;
    const char* rewind;
    const char* peek;
    std::vector<std::string> errors;  // "line:column message"
  };
  // The first `rewind` at 1:1 is kept when the one at 1:20 is rejected. With a missing comma,
  // `rewind` at 1:7 still counts, and the single error stands at `bar`, the token found in place
  // of the comma.
  const Case cases[] = {
      {"rewind, foo, peek, rewind",
       "1:1",
       "1:14",
       {"1:9 unknown attribute argument `foo`", "1:20 repeated attribute argument `rewind`"}},
      {"peek, rewind bar, raw", "1:7", "1:1", {"1:14 expected `,`"}},
      {"peek, rewind", "1:7", "1:1", {}},
  };
  for (const Case& c : cases) {
    SourceMap map;
    const syntax::TokenBuffer toks = lex_or_die(c.args, map);
    syntax::UnexpectedSlot slot;
    syntax::DepthCounter depth;
    // The stream is given the addresses of `slot` and `depth`, so both are declared before it and
    // outlive it.
    syntax::ParseStream s(toks, &slot, &depth);
    std::vector<Diagnostic> errors;
    // `read` returns the arguments directly and appends its errors to the list, so both can be
    // checked after one call.
    const AttrArgs args = AttrArgs::read(s, errors);
    EXPECT_EQ(where(map, args.rewind), c.rewind) << c.args;
    EXPECT_EQ(where(map, args.peek), c.peek) << c.args;
    std::vector<std::string> got;
    for (const Diagnostic& d : errors) got.push_back(map.at(d.spans.at(0)) + " " + d.message);
    // Comparing the whole list also checks the order of the errors and that there are no extra
    // ones.
    EXPECT_EQ(got, c.errors) << c.args;
  }
}

// Looks at the diagnostic before it is encoded, where the help is still a child with its own level
// and not part of the message text.
TEST(AttrArgs, UnknownArgumentIsAnErrorWithASpanlessHelp) {
  SourceMap map;
  auto toks = lex_or_die("rewind, foo, bar", map);
  syntax::UnexpectedSlot slot;
  syntax::DepthCounter depth;
  syntax::ParseStream s(toks, &slot, &depth);
  // Unlike `read`, `parse` fails as a whole: the result holds the error for `foo` at 1:9, and the
  // valid `rewind` before it does not make it succeed.
  auto r = AttrArgs::parse(s);
  ASSERT_FALSE(r.ok());
  const Diagnostic& d = r.error();
  EXPECT_EQ(d.level, Level::Error);
  EXPECT_EQ(d.message, "unknown attribute argument `foo`");
  ASSERT_EQ(d.spans.size(), 1u);
  EXPECT_EQ(map.at(d.spans[0]), "1:9");
  ASSERT_EQ(d.children.size(), 1u);
  EXPECT_EQ(d.children[0].level, Level::Help);
  EXPECT_EQ(d.children[0].message, "supported arguments are: `rewind`, `peek`");
  // The help carries no location of its own; only the error above it points into the source.
  EXPECT_TRUE(d.children[0].spans.empty());
}

}  // namespace
}  // namespace gulm::macro_input
