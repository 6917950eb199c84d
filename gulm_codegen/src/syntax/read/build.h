// Building nodes while reading: appending what a reader gives to the node
// under construction, and reading a delimited group into a Group node. The
// grammar readers build with these, and so do the macros' own grammars.
#pragma once

#include <type_traits>
#include <utility>

#include "../tree/error.h"
#include "../tree/node.h"
#include "../tree/stream.h"

namespace gulm::syntax {

// Appends the current (non-group) token as a leaf.
inline void push_next(Node& n, ParseStream& s) { n.kids.emplace_back().tok = s.advance(); }

// Appends the node of a successful result to `out`, or gives the error on.
inline Result<Unit> push_ok(Node& out, Result<Node>&& r) {
  if (!r.ok()) return std::move(r).error();
  out.kids.push_back(std::move(r).value());
  return Unit{};
}

inline Result<Unit> push_ok(Node& out, Result<Token>&& r) {
  if (!r.ok()) return std::move(r).error();
  out.kids.emplace_back().tok = std::move(r).value();
  return Unit{};
}

inline void push_all(Node& n, NodeList&& v) { n.kids.insert(n.kids.end(), std::move(v)); }

// Appends the nodes of a successful result, or gives the error on.
inline Result<Unit> push_ok(Node& out, Result<NodeList>&& r) {
  if (!r.ok()) return std::move(r).error();
  push_all(out, std::move(r).value());
  return Unit{};
}

// What `read_group` runs over a group's content: `call(body, content,
// group)` calls the reader's own body.
struct GroupBody {
  Result<Unit> (*call)(void* body, ParseStream& content, Node& group);
  void* body;
};

// The work of `read_group`, the same for every body: compiled once rather
// than once a reader.
Result<Node> read_group_with(ParseStream& s, Delimiter d, GroupBody body);

// Reads the group with delimiter `d` at the current position into a Group
// node, running `body(content, group)` over its content. The nesting level
// that `enter` begins is ended on every path.
template <class F>
Result<Node> read_group(ParseStream& s, Delimiter d, F&& body) {
  using Body = std::remove_reference_t<F>;
  return read_group_with(s, d,
                         GroupBody{[](void* b, ParseStream& content, Node& group) -> Result<Unit> {
                                     return (*static_cast<Body*>(b))(content, group);
                                   },
                                   const_cast<void*>(static_cast<const void*>(&body))});
}

// The same with a reader function as the body.
Result<Node> read_group(ParseStream& s, Delimiter d, Result<Unit> (&body)(ParseStream& content, Node& group));

}  // namespace gulm::syntax
