#include "attr_args.h"

#include <string>
#include <vector>

namespace gulm::parser {

using syntax::Node;
using syntax::Token;

DResult<AttrArgs> AttrArgs::parse(syntax::ParseStream& s) {
  std::vector<Token> words;
  Node separators(syntax::NodeKind::Tokens);
  DResult<syntax::Unit> read = syntax::read_separated(
      s,
      [&]() -> DResult<syntax::Unit> {
        DResult<Token> word = decoded(s.parse_ident());
        if (!word.ok()) return std::move(word).error();
        words.push_back(std::move(word).value());
        return syntax::Unit{};
      },
      [&] { return decoded(s.expect_op(",", separators)); });
  if (!read.ok()) return std::move(read).error();

  AttrArgs args;
  for (const Token& w : words) {
    if (w.text == "raw") {
      args.raw = w.span;
    } else if (w.text == "rewind") {
      args.rewind = w.span;
    } else if (w.text == "peek") {
      args.peek = w.span;
    } else {
      Diagnostic d = Diagnostic::error(w.span, "unknown attribute argument `" + w.text + "`");
      d.help("supported arguments are: `rewind`, `peek`");
      return d;
    }
  }
  return args;
}

}  // namespace gulm::parser
