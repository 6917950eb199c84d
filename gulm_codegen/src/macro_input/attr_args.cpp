/*
 * Reads the attribute's words in two passes: identifiers and commas are first taken off the
 * stream, then the words are matched to fields. parse runs read and keeps just the first of the
 * collected errors.
 */
#include "attr_args.h"

#include <string>
#include <vector>

namespace gulm::macro_input {

using syntax::Node;
using syntax::Token;

AttrArgs AttrArgs::read(syntax::ParseStream& s, std::vector<Diagnostic>& errors) {
  std::vector<Token> words;
  Node separators(syntax::NodeKind::Tokens);
  DResult<syntax::Unit> read = syntax::read_separated(
      s,
      [&]() -> DResult<syntax::Unit> {
        GULM_TRY_ASSIGN(Token word, s.parse_ident());
        words.push_back(std::move(word));
        return syntax::Unit{};
      },
      [&] { return s.expect_op(",", separators); });

  AttrArgs args;
  for (const Token& w : words) {
    // For `raw, foo, raw` the first word sets args.raw, `foo` is unknown and the last word is
    // repeated; args.raw keeps the first span.
    std::optional<syntax::Span>* field = w.text == "raw"      ? &args.raw
                                         : w.text == "rewind" ? &args.rewind
                                         : w.text == "peek"   ? &args.peek
                                                              : nullptr;
    if (field == nullptr) {
      Diagnostic d = Diagnostic::error(w.span, "unknown attribute argument `" + w.text + "`");
      d.help("supported arguments are: `rewind`, `peek`");
      errors.push_back(std::move(d));
    } else if (*field) {
      errors.push_back(Diagnostic::error(w.span, "repeated attribute argument `" + w.text + "`"));
    } else {
      *field = w.span;
    }
  }
  // Added after the word errors, so parse reports an unknown word ahead of the misplaced token
  // that ended the first pass.
  if (!read.ok()) errors.push_back(std::move(read).error());
  return args;
}

DResult<AttrArgs> AttrArgs::parse(syntax::ParseStream& s) {
  std::vector<Diagnostic> errors;
  AttrArgs args = read(s, errors);
  if (!errors.empty()) return std::move(errors.front());
  return args;
}

}  // namespace gulm::macro_input
