#include "stream_ext.h"

#include "../syntax/read/grammar.h"
#include "../syntax/read/build.h"

namespace gulm::macro_input {

using syntax::Delimiter;
using syntax::Node;
using syntax::NodeKind;
using syntax::ParseStream;
using syntax::Result;
using syntax::Span;
using syntax::Unit;

namespace {

// The path expression of a call. A path fragment of a `macro_rules!` macro
// (`$p:path`) arrives as an invisible group around the path; it stands for
// the path, and is kept as the group (an ExprGroup) so that the compiler
// gets its own fragment back.
Result<Node> parse_callee(ParseStream& s) {
  if (!s.peek_group(Delimiter::None)) return syntax::parse_expr_path(s);
  Node fragment(NodeKind::ExprGroup);
  GULM_TRY(syntax::push_ok(fragment, syntax::read_group(s, Delimiter::None, [](ParseStream& c, Node& g) {
                             return syntax::push_ok(g, parse_callee(c));
                           })));
  return fragment;
}

}  // namespace

Result<Node> parse_expr_call(ParseStream& s) {
  GULM_TRY_ASSIGN(Node callee, parse_callee(s));

  // The span of the argument group as a whole; it becomes the span of the
  // parenthesis token of the call.
  const syntax::Token* next = s.peek();
  const Span group_span = next && next->is_open() ? next->span : s.span();

  Node args = Node::group(Delimiter::Parenthesis, group_span, group_span, group_span);
  GULM_TRY(parse_group(s, Delimiter::Parenthesis, [&args](ParseStream& content) {
    return syntax::read_separated(
        content, [&] { return syntax::push_ok(args, syntax::parse_expr(content)); },
        [&] { return content.expect_op(",", args); });
  }));

  Node call(NodeKind::ExprCall);
  call.push(std::move(callee));
  call.push(std::move(args));
  return call;
}

}  // namespace gulm::macro_input
