#include "compiler_depth.h"

#include <vector>

#include "../syntax/tree/stream.h"

namespace gulm::expand {

using syntax::Node;
using syntax::NodeKind;

namespace {

thread_local size_t t_compiler_stack = 0;

// Kinds whose first expression is read before the operator or postfix
// after it, in a loop rather than by a recursion of the compiler's.
bool left_operand_is_looped(NodeKind k) {
  switch (k) {
    case NodeKind::ExprBinary:
    case NodeKind::ExprAssign:
    case NodeKind::ExprCast:
    case NodeKind::ExprRange:
    case NodeKind::ExprCall:
    case NodeKind::ExprMethodCall:
    case NodeKind::ExprField:
    case NodeKind::ExprIndex:
    case NodeKind::ExprTry:
    case NodeKind::ExprAwait:
      return true;
    default:
      return false;
  }
}

// The compiler's stack for reading `child`, the `expr_index`-th expression
// among the children of a node of kind `owner` (for a group, of the node
// the group belongs to).
size_t level_cost(NodeKind owner, const Node& child, size_t expr_index) {
  if (child.kind == NodeKind::Block) return kCompilerBlock;
  if (!syntax::is_expr(child.kind)) return 0;
  if (expr_index == 0 && left_operand_is_looped(owner)) return 0;
  switch (child.kind) {
    case NodeKind::ExprParen:
    case NodeKind::ExprClosure:
      return kCompilerParen;
    case NodeKind::ExprUnary:
      return kCompilerPrefix;
    case NodeKind::ExprReference:
      return kCompilerRef;
    case NodeKind::ExprCall:
      return kCompilerCall;
    case NodeKind::ExprIf:
      return kCompilerIf;
    case NodeKind::ExprBlock:
      return 0;  // its block counts
    case NodeKind::ExprMatch:
      return kCompilerMatch;
    default:
      return kCompilerExpr;
  }
}

}  // namespace

size_t compiler_stack() { return t_compiler_stack; }
void set_compiler_stack(size_t bytes) { t_compiler_stack = bytes; }

size_t compiler_stack_here() {
  // The compiler calls a macro on the thread that reads its expansion, a
  // thread of 8 MiB or more (its default, or RUST_MIN_STACK's figure);
  // what that thread has left is what the reading has. A smaller thread, or
  // a stack segment, is a host's of its own (a macro server, a thread of
  // the cross-thread strategy), while the compiler reads on its thread of
  // the default size.
  if (syntax::stack_place() == syntax::StackPlace::ThreadStack && syntax::thread_stack_size() >= (8u << 20)) {
    return syntax::stack_left();
  }
  return kCompilerDefaultStack;
}

// `flatten` inlines the walk's vector and child lookups, which -Og leaves
// as calls for every node.
__attribute__((flatten)) std::optional<syntax::Span> too_deep_for_compiler(const Node& tree, size_t before) {
  const size_t stack = compiler_stack();
  if (stack == 0) return std::nullopt;
  const size_t budget = stack > kCompilerReserve ? stack - kCompilerReserve : 0;
  if (before >= budget) return syntax::node_span(tree);
  // The walk's frames, in two vectors of types the unit has already: the
  // nodes, and for each the stack taken down to it and the kind whose
  // layout its children follow (two entries a node). Every push passes a
  // temporary, as the unit's other pushes of these types do: a push of a
  // named value is a second `push_back` of the vector, compiled for it, and
  // a vector made from a list one more constructor.
  std::vector<const Node*> nodes;
  nodes.push_back(&tree);
  std::vector<size_t> costs;
  costs.push_back(size_t(before));
  costs.push_back(size_t(tree.kind));
  while (!nodes.empty()) {
    const Node* node = nodes.back();
    const auto owner = NodeKind(costs.back());
    costs.pop_back();
    const size_t here = costs.back();
    costs.pop_back();
    nodes.pop_back();
    // (The first expression of a group is never the left operand.)
    size_t exprs = node->kind == NodeKind::Group ? 1 : 0;
    for (const Node& c : node->kids) {
      if (c.is_leaf()) continue;
      // A group of a node's layout (its parentheses, its braces) belongs
      // to it; one in a token tree that no reader looked into is read by
      // no one here either.
      if (c.kind == NodeKind::Group) {
        if (node->kind != NodeKind::Group) {
          nodes.push_back(&c);
          costs.push_back(size_t(here));
          costs.push_back(size_t(node->kind));
        }
        continue;
      }
      const size_t cost = here + level_cost(owner, c, exprs);
      if (syntax::is_expr(c.kind)) ++exprs;
      if (cost > budget) return syntax::node_span(c);
      nodes.push_back(&c);
      costs.push_back(size_t(cost));
      costs.push_back(size_t(c.kind));
    }
  }
  return std::nullopt;
}

}  // namespace gulm::expand
