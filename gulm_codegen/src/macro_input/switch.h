// The grammar of a `switch!` body:
//
//   [ INFO ; INPUT ; MARKER ; OUTPUT ]      the context that `#[parser]` adds
//   pattern [if guard] => expr , …          the arms, tried in order
//
// where a pattern is `_` or call patterns `[name @] path(args…)` separated by
// `|`. Reading enforces what code generation relies on: at least one arm, an
// unguarded `_` only as the last arm, and one capture name shared by all
// alternatives of a pattern.
//
// Only the whole switch is a record with a `parse` of its own. The parts are
// read into records that the reader of the part before them holds, with the
// syntax readers' error where every failure is one of theirs: each result
// type is code compiled for it, and a part's `parse` would be one more.
#pragma once

#include <vector>

#include "../syntax/tree/node.h"
#include "../syntax/tree/token.h"
#include "parse.h"
#include "stream_ext.h"

namespace gulm::macro_input {

// The bracketed prefix `[ info ; input ; marker ; output ]`; the brackets and
// semicolons are not kept.
struct Context {
  syntax::Token info;   // identifier naming the parser information value
  syntax::Node input;   // expression: the parser input
  syntax::Node marker;  // expression: the marker
  syntax::Node output;  // type: the parser function's output type
};

// `if expr`, the guard of an arm.
struct Guard {
  syntax::Token if_token;
  syntax::Node expr;

  // The condition alone, as written.
  syntax::TokenBuffer to_tokens() const;
};

// One parser call of a pattern: `[name @] path(args…)`.
//
// The capture is a flag beside its two tokens, as an arm's guard is, rather
// than optional tokens: an optional type is code compiled for it alone.
struct CallPattern {
  bool named = false;  // whether `name @` is there
  syntax::Token name;  // when `named`
  syntax::Token at;    // when `named`
  syntax::Node expr;   // ExprCall

  // The span of its first token: the name's, or the call's.
  syntax::Span span() const;
};

// The left side of an arm: `_`, or alternatives separated by `|`.
struct Pattern {
  struct Calls {
    SeparatedList<CallPattern> list;  // never empty, never a trailing `|`
  };
  // A flag and the calls (none for `_`) rather than a variant of the two,
  // which would cost this header <variant> and its instantiations.
  bool wild = false;
  Calls alternatives;

  bool is_wild() const { return wild; }
  // The calls of a pattern that is not `_`.
  const Calls& calls() const { return alternatives; }
};

// One arm.
struct Case {
  Pattern pattern;
  syntax::Node expr;
  bool guarded = false;
  Guard guard;  // when `guarded`
  // The arm's first token alone (the `_` of a wildcard arm): where
  // diagnostics about the whole arm and the end of its `if` chain go.
  syntax::Span span;
};

// The whole body of one invocation.
struct Switch {
  Context context;
  SeparatedList<Case> cases;  // at least one; a trailing `,` is kept

  static DResult<Switch> parse(syntax::ParseStream& s);
};

}  // namespace gulm::macro_input
