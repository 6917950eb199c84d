/*
 * Turns a delimited group into a Group node by entering it, running the caller's body over its
 * content and leaving it; the function overload only adapts its argument to that routine.
 */
#include "build.h"

namespace gulm::syntax {

Result<Node> read_group_with(ParseStream& s, Delimiter d, GroupBody body) {
  const int depth = s.depth_counter()->depth;
  Token open;
  Result<ParseStream> c = s.enter(d, &open);
  if (!c.ok()) return std::move(c).error();
  Node g(NodeKind::Group);
  g.tok = std::move(open);
  const size_t trees = c->end_position() - c->position();
  g.kids.reserve(trees < 8 ? trees : 8);
  Result<Unit> r = body.call(body.body, *c, g);
  if (!r.ok()) {
    // Levels opened by the failed body, and by `enter`, are undone together by restoring the saved
    // count.
    s.depth_counter()->depth = depth;
    return std::move(r).error();
  }
  s.leave(*c);
  return g;
}

Result<Node> read_group(ParseStream& s, Delimiter d, Result<Unit> (&body)(ParseStream& content, Node& group)) {
  using Fn = Result<Unit> (*)(ParseStream&, Node&);
  Fn fn = body;
  return read_group_with(
      s, d,
      GroupBody{[](void* b, ParseStream& content, Node& group) { return (*static_cast<Fn*>(b))(content, group); },
                &fn});
}

}  // namespace gulm::syntax
