#include "round_trip.h"

#include <algorithm>
#include <string>

#include "../read/grammar.h"
#include "lexer.h"
#include "../tree/node.h"
#include "../tree/verify.h"

namespace gulm::syntax {

namespace {

// The first token where the printed tokens differ from the lexed ones.
RoundTrip first_difference(const TokenBuffer& lexed, const TokenBuffer& printed, const SourceMap& map) {
  RoundTrip r;
  const size_t n = std::min(lexed.size(), printed.size());
  for (size_t i = 0; i < n; ++i) {
    TokenBuffer x, y;
    x.push(lexed[i]);
    y.push(printed[i]);
    if (!same_tokens(x, y, true)) {
      r.where = map.at(lexed[i].span);
      r.message = "token " + std::to_string(i) + ": read `" + to_string(x) + "`, printed `" + to_string(y) + "` at " +
                  map.at(printed[i].span);
      return r;
    }
  }
  r.message = "read " + std::to_string(lexed.size()) + " tokens, printed " + std::to_string(printed.size());
  return r;
}

}  // namespace

RoundTrip round_trip(std::string_view source) {
  SourceMap map;
  Result<TokenBuffer> lexed = lex(source, map);
  if (!lexed.ok()) {
    RoundTrip r;
    r.where = map.at(lexed.error().span());
    // The lexer's messages begin with the place, given here on its own.
    std::string_view m = lexed.error().message();
    if (m.substr(0, r.where.size() + 2) == r.where + ": ") m.remove_prefix(r.where.size() + 2);
    r.message = "lexing: " + std::string(m);
    return r;
  }
  RoundTrip r;
  Result<Node> file = parse_file_all(*lexed);
  if (!file.ok()) {
    // An error at the end of the input has no token of its own: it is
    // placed at the last one.
    Span at = file.error().span();
    if (at.is_call_site() && !lexed->empty()) at = (*lexed)[lexed->size() - 1].span;
    r.where = map.at(at);
    r.message = file.error().message();
  } else {
    TokenBuffer printed = print(*file);
    if (!same_tokens(*lexed, printed, true)) {
      r = first_difference(*lexed, printed, map);
    } else if (std::string problem = verify(*file); !problem.empty()) {
      // The tokens came back, but in a tree that the views would misread.
      r.where = map.at(node_span(*file));
      r.message = "verify: " + problem;
    }
  }
  r.tokens = lexed->size();
  return r;
}

}  // namespace gulm::syntax
