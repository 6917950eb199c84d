// Operations added to parse streams for the switch grammar: reading inside
// one delimited group, speculation by running a reader twice, and reading a
// parser call `path(args…)`.
#pragma once

#include <type_traits>
#include <utility>
#include <vector>

#include "../syntax/tree/error.h"
#include "../syntax/tree/node.h"
#include "../syntax/tree/stream.h"

namespace gulm::macro_input {

// A sequence of items with a separator token between each two, possibly
// ending in one separator (`seps.size()` is `items.size()` or one less).
template <class T>
struct SeparatedList {
  std::vector<T> items;
  std::vector<syntax::Token> seps;

  bool empty() const { return items.empty(); }
  size_t size() const { return items.size(); }
};

// Runs `parser` over the content of the group with delimiter `d` at the
// stream's position and returns its result unchanged; the stream moves past
// the group. With `Delimiter::None` the parser runs on `s` itself. A
// missing group is the position error "expected parentheses" (curly
// braces, square brackets). Content that `parser` leaves unread is not an
// error here: giving the content stream back records it in the shared
// unexpected-token slot, which the whole-input parse reports last.
template <class F>
auto parse_group(syntax::ParseStream& s, syntax::Delimiter d, F&& parser)
    -> decltype(parser(std::declval<syntax::ParseStream&>())) {
  if (d == syntax::Delimiter::None) return parser(s);
  auto content = s.enter(d);
  if (!content.ok()) return std::move(content).error();
  auto r = parser(content.value());
  s.leave(content.value());
  return r;
}

// Speculation: runs `parser` on a fork that has an unexpected-token slot of
// its own. A failure is returned and leaves `s` where it was, with all that
// the fork recorded dropped. On success the value is dropped and `parser`
// runs again on `s` itself, which moves `s` and records unread group content
// in the real slot; that second result is returned. So `parser` must give
// the same result on the same tokens.
template <class F>
auto try_parse(syntax::ParseStream& s, F&& parser) -> decltype(parser(std::declval<syntax::ParseStream&>())) {
  syntax::UnexpectedSlot own_slot;
  syntax::ParseStream fork = s.fork(&own_slot);
  {
    auto first = parser(fork);
    if (!first.ok()) return first;
  }
  return parser(s);
}

// A parser call: a path expression, then one parenthesised group holding
// expressions separated by `,` (one trailing `,` allowed). Builds an
// ExprCall without attributes of its own whose argument group carries the
// span of the group as written (whole, open and close alike). A missing group
// fails with "expected parentheses".
syntax::Result<syntax::Node> parse_expr_call(syntax::ParseStream& s);

}  // namespace gulm::macro_input
