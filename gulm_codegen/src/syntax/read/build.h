// Building nodes while reading: appending what a reader gives to the node
// under construction, and reading a delimited group into a Group node. The
// grammar readers build with these, and so do the macros' own grammars.
#pragma once

#include <algorithm>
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

// Reads the group with delimiter `d` at the current position into a Group
// node, running `body(content, group)` over its content. The nesting level
// that `enter` begins is ended on every path.
template <class F>
Result<Node> read_group(ParseStream& s, Delimiter d, F&& body) {
  const int depth = s.depth_counter()->depth;
  Token open;
  Result<ParseStream> c = s.enter(d, &open);
  if (!c.ok()) return std::move(c).error();
  Node g(NodeKind::Group);
  g.tok = std::move(open);
  g.kids.reserve(std::min<size_t>(c->end_position() - c->position(), 8));
  Result<Unit> r = body(*c, g);
  if (!r.ok()) {
    s.depth_counter()->depth = depth;
    return std::move(r).error();
  }
  s.leave(*c);
  return g;
}

}  // namespace gulm::syntax
