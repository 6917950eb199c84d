/*
 * Implements the syntax tree's generic operations: naming and classifying kinds, copying and
 * destroying nodes, finding where a node starts, and turning it back into tokens. The family tests
 * compare enumerator positions, so they depend on the declaration order of NodeKind. The tree
 * walks keep pending nodes on a heap-allocated stack instead of the call stack, because a long
 * postfix chain or a nested macro body can be very deep. Copying yields a fully separate tree,
 * while span lookup and printing only read. Text output is built on printing, so tokens are the
 * one route from a tree to source form.
 */
#include <utility>

#include "node.h"

namespace gulm::syntax {

// The switch has no default case, so a compiler that warns about unhandled enumerators points out
// a kind added without a name. The returned views refer to string literals and never dangle.
std::string_view kind_name(NodeKind k) {
  switch (k) {
    case NodeKind::Leaf: return "Leaf";
    case NodeKind::Group: return "Group";
    case NodeKind::Tokens: return "Tokens";
    case NodeKind::Attr: return "Attr";
    case NodeKind::MetaPath: return "MetaPath";
    case NodeKind::MetaList: return "MetaList";
    case NodeKind::MetaNameValue: return "MetaNameValue";
    case NodeKind::Vis: return "Vis";
    case NodeKind::Lifetime: return "Lifetime";
    case NodeKind::Label: return "Label";
    case NodeKind::Path: return "Path";
    case NodeKind::PathSegment: return "PathSegment";
    case NodeKind::GenericArgs: return "GenericArgs";
    case NodeKind::GenericArg: return "GenericArg";
    case NodeKind::AssocItem: return "AssocItem";
    case NodeKind::ParenArgs: return "ParenArgs";
    case NodeKind::QSelf: return "QSelf";
    case NodeKind::Macro: return "Macro";
    case NodeKind::Generics: return "Generics";
    case NodeKind::GenericParam: return "GenericParam";
    case NodeKind::Bounds: return "Bounds";
    case NodeKind::Bound: return "Bound";
    case NodeKind::ForLifetimes: return "ForLifetimes";
    case NodeKind::WhereClause: return "WhereClause";
    case NodeKind::WherePredicate: return "WherePredicate";
    case NodeKind::TypePath: return "TypePath";
    case NodeKind::TypeRef: return "TypeRef";
    case NodeKind::TypePtr: return "TypePtr";
    case NodeKind::TypeSlice: return "TypeSlice";
    case NodeKind::TypeArray: return "TypeArray";
    case NodeKind::TypeTuple: return "TypeTuple";
    case NodeKind::TypeParen: return "TypeParen";
    case NodeKind::TypeFn: return "TypeFn";
    case NodeKind::BareArg: return "BareArg";
    case NodeKind::Abi: return "Abi";
    case NodeKind::TypeNever: return "TypeNever";
    case NodeKind::TypeInfer: return "TypeInfer";
    case NodeKind::TypeTraitObj: return "TypeTraitObj";
    case NodeKind::TypeImpl: return "TypeImpl";
    case NodeKind::TypeMacro: return "TypeMacro";
    case NodeKind::TypeGroup: return "TypeGroup";
    case NodeKind::PatIdent: return "PatIdent";
    case NodeKind::PatWild: return "PatWild";
    case NodeKind::PatRest: return "PatRest";
    case NodeKind::PatLit: return "PatLit";
    case NodeKind::PatRange: return "PatRange";
    case NodeKind::PatRef: return "PatRef";
    case NodeKind::PatTuple: return "PatTuple";
    case NodeKind::PatParen: return "PatParen";
    case NodeKind::PatSlice: return "PatSlice";
    case NodeKind::PatPath: return "PatPath";
    case NodeKind::PatTupleStruct: return "PatTupleStruct";
    case NodeKind::PatStruct: return "PatStruct";
    case NodeKind::FieldPat: return "FieldPat";
    case NodeKind::PatOr: return "PatOr";
    case NodeKind::PatMacro: return "PatMacro";
    case NodeKind::PatConst: return "PatConst";
    case NodeKind::PatBox: return "PatBox";
    case NodeKind::PatType: return "PatType";
    case NodeKind::PatGroup: return "PatGroup";
    case NodeKind::ExprArray: return "ExprArray";
    case NodeKind::ExprRepeat: return "ExprRepeat";
    case NodeKind::ExprAssign: return "ExprAssign";
    case NodeKind::ExprBinary: return "ExprBinary";
    case NodeKind::ExprUnary: return "ExprUnary";
    case NodeKind::ExprReference: return "ExprReference";
    case NodeKind::ExprCast: return "ExprCast";
    case NodeKind::ExprRange: return "ExprRange";
    case NodeKind::ExprLit: return "ExprLit";
    case NodeKind::ExprPath: return "ExprPath";
    case NodeKind::ExprParen: return "ExprParen";
    case NodeKind::ExprTuple: return "ExprTuple";
    case NodeKind::ExprGroup: return "ExprGroup";
    case NodeKind::ExprBlock: return "ExprBlock";
    case NodeKind::ExprUnsafe: return "ExprUnsafe";
    case NodeKind::ExprConst: return "ExprConst";
    case NodeKind::ExprAsync: return "ExprAsync";
    case NodeKind::ExprTryBlock: return "ExprTryBlock";
    case NodeKind::ExprIf: return "ExprIf";
    case NodeKind::ExprLet: return "ExprLet";
    case NodeKind::ExprWhile: return "ExprWhile";
    case NodeKind::ExprLoop: return "ExprLoop";
    case NodeKind::ExprForLoop: return "ExprForLoop";
    case NodeKind::ExprMatch: return "ExprMatch";
    case NodeKind::Arm: return "Arm";
    case NodeKind::ExprClosure: return "ExprClosure";
    case NodeKind::ClosureParam: return "ClosureParam";
    case NodeKind::ExprCall: return "ExprCall";
    case NodeKind::ExprMethodCall: return "ExprMethodCall";
    case NodeKind::ExprField: return "ExprField";
    case NodeKind::ExprIndex: return "ExprIndex";
    case NodeKind::ExprTry: return "ExprTry";
    case NodeKind::ExprAwait: return "ExprAwait";
    case NodeKind::ExprStruct: return "ExprStruct";
    case NodeKind::FieldValue: return "FieldValue";
    case NodeKind::ExprReturn: return "ExprReturn";
    case NodeKind::ExprBreak: return "ExprBreak";
    case NodeKind::ExprContinue: return "ExprContinue";
    case NodeKind::ExprYield: return "ExprYield";
    case NodeKind::ExprBecome: return "ExprBecome";
    case NodeKind::ExprMacro: return "ExprMacro";
    case NodeKind::ExprInfer: return "ExprInfer";
    case NodeKind::Block: return "Block";
    case NodeKind::StmtLocal: return "StmtLocal";
    case NodeKind::StmtExpr: return "StmtExpr";
    case NodeKind::StmtItem: return "StmtItem";
    case NodeKind::StmtEmpty: return "StmtEmpty";
    case NodeKind::StmtGroup: return "StmtGroup";
    case NodeKind::ItemFn: return "ItemFn";
    case NodeKind::Signature: return "Signature";
    case NodeKind::FnArg: return "FnArg";
    case NodeKind::Receiver: return "Receiver";
    case NodeKind::ItemImpl: return "ItemImpl";
    case NodeKind::ItemTrait: return "ItemTrait";
    case NodeKind::ItemTraitAlias: return "ItemTraitAlias";
    case NodeKind::ItemMod: return "ItemMod";
    case NodeKind::ItemConst: return "ItemConst";
    case NodeKind::ItemStatic: return "ItemStatic";
    case NodeKind::ItemStruct: return "ItemStruct";
    case NodeKind::ItemUnion: return "ItemUnion";
    case NodeKind::ItemEnum: return "ItemEnum";
    case NodeKind::Variant: return "Variant";
    case NodeKind::Fields: return "Fields";
    case NodeKind::Field: return "Field";
    case NodeKind::ItemType: return "ItemType";
    case NodeKind::ItemUse: return "ItemUse";
    case NodeKind::UseTree: return "UseTree";
    case NodeKind::ItemExternCrate: return "ItemExternCrate";
    case NodeKind::ItemForeignMod: return "ItemForeignMod";
    case NodeKind::ItemMacro: return "ItemMacro";
    case NodeKind::ItemVerbatim: return "ItemVerbatim";
    case NodeKind::ItemGroup: return "ItemGroup";
    case NodeKind::File: return "File";
  }
  // Reached only by a value that matches no enumerator, such as one cast from an integer.
  return "?";
}

// Tests a range of the enum after ruling out the helper kinds declared inside it. A kind inserted
// between ExprArray and ExprInfer therefore counts as an expression unless it is added to the
// cases here. ExprLet passes although it is only valid in conditions and guards; Block lies past
// the end and fails.
bool is_expr(NodeKind k) {
  switch (k) {
    case NodeKind::Arm:
    case NodeKind::ClosureParam:
    case NodeKind::FieldValue:
      return false;
    default:
      return k >= NodeKind::ExprArray && k <= NodeKind::ExprInfer;
  }
}

// BareArg and Abi are parts of a TypeFn and sit inside the type range, so they are taken out by
// name before the range check.
bool is_type(NodeKind k) {
  switch (k) {
    case NodeKind::BareArg:
    case NodeKind::Abi:
      return false;
    default:
      return k >= NodeKind::TypePath && k <= NodeKind::TypeGroup;
  }
}

// PatType is inside the range and counts as a pattern, while FieldPat is only an entry of a
// PatStruct and is excluded.
bool is_pat(NodeKind k) {
  return k != NodeKind::FieldPat && k >= NodeKind::PatIdent && k <= NodeKind::PatGroup;
}

// The listed kinds are pieces of items declared among them. ItemVerbatim and ItemGroup do count as
// items, but File, which follows the range, does not.
bool is_item(NodeKind k) {
  switch (k) {
    case NodeKind::Signature:
    case NodeKind::FnArg:
    case NodeKind::Receiver:
    case NodeKind::Variant:
    case NodeKind::Fields:
    case NodeKind::Field:
    case NodeKind::UseTree:
      return false;
    default:
      return k >= NodeKind::ItemFn && k <= NodeKind::ItemGroup;
  }
}

// No helper kinds lie within this range, so the bounds suffice. An item in statement position
// passes only through its StmtItem wrapper; a bare ItemFn gives false.
bool is_stmt(NodeKind k) { return k >= NodeKind::StmtLocal && k <= NodeKind::StmtGroup; }

// Copies level by level. For a root with children A{x} and b, the first round creates an empty A
// and b and queues A; the second fills in x. The order in which queued pairs are handled does not
// matter, since each pair writes only to its own child list.
Node::Node(const Node& other) : kind(other.kind), tok(other.tok) {
  if (other.kids.empty()) return;
  // Each step copies the children of one node, without theirs, and queues
  // the ones that have children of their own. A vector is filled completely
  // before pointers into it are queued, so the pointers stay valid.
  std::vector<std::pair<Node*, const Node*>> todo{{this, &other}};
  while (!todo.empty()) {
    // Taken by value, because the pop destroys the queued pair.
    auto [to, from] = todo.back();
    todo.pop_back();
    to->kids.reserve(from->kids.size());
    for (const Node& k : from->kids) {
      // Built from kind and token only: copying k directly would call this constructor again and
      // recurse through the subtree.
      Node c(k.kind);
      c.tok = k.tok;
      to->kids.push_back(std::move(c));
    }
    for (size_t i = 0; i < from->kids.size(); ++i) {
      if (!from->kids[i].kids.empty()) todo.push_back({&to->kids[i], &from->kids[i]});
    }
  }
}

// The copy is complete before the old children are released, so assigning a node from its own
// subtree works, and a failed allocation leaves the target unchanged. The temporary selects the
// move assignment, so this does not call itself.
Node& Node::operator=(const Node& other) {
  if (this != &other) *this = Node(other);
  return *this;
}

Node::~Node() {
  // Looks for grandchildren first, so a node whose children are all childless needs no allocation.
  bool nested = false;
  for (const Node& k : kids) {
    if (!k.kids.empty()) {
      nested = true;
      break;
    }
  }
  if (!nested) return;
  // Children that have children are taken apart with an explicit stack:
  // each node leaves it only once its own children have been moved onto it,
  // so no destructor below this one finds grandchildren.
  try {
    std::vector<Node> todo;
    for (Node& k : kids) {
      if (!k.kids.empty()) todo.push_back(std::move(k));
    }
    while (!todo.empty()) {
      // Moved out before the pop, which would otherwise destroy the subtree in place. When n
      // leaves scope its children have empty lists, so its own destructor returns at the early
      // check.
      Node n = std::move(todo.back());
      todo.pop_back();
      for (Node& k : n.kids) {
        if (!k.kids.empty()) todo.push_back(std::move(k));
      }
    }
  } catch (...) {
    // No memory for the stack: what is left is destroyed recursively.
  }
}

Span node_span(const Node& root) {
  // The first leaf or group in source order. Following first children finds
  // it unless a node on the way has no children; only then is a stack needed.
  const Node* first = &root;
  while (!first->is_leaf() && !first->is_group() && !first->kids.empty()) first = &first->kids.front();
  // A group answers with its own span even when empty, so its content is never searched. A root
  // that is itself a leaf or group is settled here too.
  if (first->is_leaf() || first->is_group()) return first->tok.span;
  struct Frame {
    const Node* n;
    size_t i;
  };
  // Restarts from the root and visits children left to right. With children Tokens[] and leaf a,
  // the quick descent stops at the empty Tokens; here that frame is pushed, found exhausted and
  // popped, and the span of a is returned.
  std::vector<Frame> stack{{&root, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.i == f.n->kids.size()) {
      stack.pop_back();
      continue;
    }
    // The index advances before the push below, which may reallocate the stack and invalidate f.
    // The reference c points into the tree and stays valid.
    const Node& c = f.n->kids[f.i++];
    if (c.is_leaf() || c.is_group()) return c.tok.span;
    stack.push_back({&c, 0});
  }
  return Span::call_site();
}

// Appends to whatever out already holds. A group's delimiters are not children: its Open token is
// emitted on entry and its Close once the children are used up, so a group holding a, a comma and
// b yields five tokens. Other inner nodes add nothing of their own.
void print(const Node& root, TokenBuffer& out) {
  // An explicit stack keeps printing independent of the tree's depth.
  struct Frame {
    const Node* n;
    size_t i;
  };
  // A leaf root has no children, so the loop below would print nothing for it.
  if (root.is_leaf()) {
    out.push(root.tok);
    return;
  }
  std::vector<Frame> stack;
  stack.reserve(32);
  // The loop emits Open tokens only for children, so the root's own is pushed here; its Close
  // comes from the shared exit path.
  if (root.is_group()) out.push(root.tok);
  stack.push_back({&root, 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.i < f.n->kids.size()) {
      const Node& c = f.n->kids[f.i++];
      if (c.is_leaf()) {
        // Leaves need none of the group linking that `push` does.
        out.tokens_mut().push_back(c.tok);
        continue;
      }
      // The Open token must precede the frame's content and go through `push`, which does the
      // group linking.
      if (c.is_group()) out.push(c.tok);
      stack.push_back({&c, 0});
      continue;
    }
    // Close is rebuilt from the delimiter and closing span stored in the Open token, since the
    // tree keeps no node for it. Frames finish innermost first, so groups close in nesting order.
    if (f.n->is_group()) out.push(Token::close(f.n->tok.delim, f.n->tok.span_close));
    stack.pop_back();
  }
}

TokenBuffer print(const Node& n) {
  TokenBuffer out;
  print(n, out);
  return out;
}

// The text is rendered from the printed tokens, so it reflects the tree's current content,
// including later edits, and not the source it was read from.
std::string node_text(const Node& n) { return to_string(print(n)); }

}  // namespace gulm::syntax
