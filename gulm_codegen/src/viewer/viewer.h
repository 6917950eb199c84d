// The pieces of the expansion viewer `gulm-expand` (gulm_expand.cpp is its
// driver): expanding the macros of a file, laying its tokens out as text,
// finding and rendering the errors, reading string literals, and rustfmt.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/lex/lexer.h"
#include "syntax/tree/node.h"
#include "syntax/tree/token.h"

namespace gulm::viewer {

using syntax::Delimiter;
using syntax::Node;
using syntax::NodeKind;
using syntax::SourceMap;
using syntax::Span;
using syntax::Token;
using syntax::TokenBuffer;
using syntax::TokenKind;

// One error to show (report.cpp).
struct Report {
  std::string message;
  Span span;                      // where rustc would point
  std::vector<std::string> help;  // `= help: …` lines
};

// One error as rustc renders it, without the source excerpt: continuation
// lines of the message indented under its first line, and escape characters
// shown as U+241B, as rustc shows them.
std::string render(const Report& r, const SourceMap& map, const std::string& file);

// Every `compile_error!` invocation in `toks` whose argument is one string
// literal (`::core::compile_error!`, `core::…`, `std::…` or bare), in order,
// at the span of the invocation's first token.
void find_compile_errors(const TokenBuffer& toks, std::vector<Report>& out);

// The value of a Rust string literal (`"…"` with escapes, or raw `r#"…"#`),
// or nothing when `lit` is not one (unescape.cpp).
std::optional<std::string> string_value(std::string_view lit);

// Expands, in `root`, every item with a `parser` attribute and the `switch!`
// invocations inside the expansions, as the compiler does; problems on the
// way go to `errors` (expander.cpp).
void expand_macros(Node& root, std::vector<Report>& errors);

// Source text from tokens: one statement per line, blocks indented, and
// blanks where rustfmt would put them in the common cases (printer.cpp).
std::string layout(const TokenBuffer& toks);

// rustfmt's layout of `text`, or nothing when it is not available or fails
// (rustfmt.cpp).
std::optional<std::string> rustfmt(const std::string& text);

}  // namespace gulm::viewer
