// Renderings of syntax trees for the grammar tests: compact one-line forms
// that show a tree's shape, so that a case states what the reader must build
// in a line of text.
#pragma once

#include <string>

#include "syntax/tree/node.h"

namespace gulm::syntax {

// Whether `k` is printed inside `(` `)`: every operator node, and the
// expressions whose extent the operators' precedence decides.
inline bool wrapped(NodeKind k) {
  switch (k) {
    case NodeKind::ExprBinary:
    case NodeKind::ExprAssign:
    case NodeKind::ExprUnary:
    case NodeKind::ExprReference:
    case NodeKind::ExprCast:
    case NodeKind::ExprRange:
    case NodeKind::ExprTry:
    case NodeKind::ExprAwait:
    case NodeKind::ExprLet:
    case NodeKind::ExprClosure:
    case NodeKind::ExprReturn:
    case NodeKind::ExprBreak:
      return true;
    default:
      return false;
  }
}

// Prints the tree with no blanks except between two words, operator nodes
// in parentheses and every statement in « ».
class ShapePrinter {
 public:
  std::string run(const Node& n) {
    emit(n);
    return out_;
  }

 private:
  void atom(const std::string& text, bool word) {
    if (word && last_word_) out_ += ' ';
    out_ += text;
    last_word_ = word;
  }
  void emit(const Node& n) {
    if (n.is_leaf()) {
      const Token& t = n.tok;
      if (t.is_punct()) {
        atom(std::string(1, t.ch), t.ch == '\'');
        if (t.ch == '\'') last_word_ = false;
      } else {
        atom(t.text.str(), true);
      }
      return;
    }
    if (n.is_group()) {
      static const char* kDelims[] = {"()", "{}", "[]", "⟦⟧"};
      const bool none = n.tok.delim == Delimiter::None;
      const std::string d = none ? "" : kDelims[static_cast<int>(n.tok.delim)];
      atom(none ? "⟦" : d.substr(0, 1), false);
      for (const Node& k : n.kids) emit(k);
      atom(none ? "⟧" : d.substr(1, 1), false);
      return;
    }
    const bool stmt = is_stmt(n.kind);
    const bool wrap = wrapped(n.kind);
    if (stmt) atom("«", false);
    if (wrap) atom("(", false);
    for (const Node& k : n.kids) emit(k);
    if (wrap) atom(")", false);
    if (stmt) atom("»", false);
  }

  std::string out_;
  bool last_word_ = false;
};

// The node kinds along the leftmost spine of a tree.
inline std::string spine(const Node& n) {
  std::string out(kind_name(n.kind));
  for (const Node& k : n.kids) {
    if (k.kind == NodeKind::Attr || k.is_leaf()) continue;
    return out + " " + spine(k);
  }
  return out;
}

// A compact rendering of a tree: a leaf is its text, a lifetime `'a`, a
// group its delimiters around its content (`«…»` for an invisible one), a
// path segment that is only a name that name, any other node
// `Kind(children)`.
inline std::string shape(const Node& n) {
  auto join = [](const Node& p) {
    std::string out;
    for (const Node& k : p.kids) {
      if (!out.empty()) out += ' ';
      out += shape(k);
    }
    return out;
  };
  switch (n.kind) {
    case NodeKind::Leaf:
      return n.tok.is_punct() ? std::string(1, n.tok.ch) : n.tok.text.str();
    case NodeKind::Group: {
      static const char* open[] = {"(", "{", "[", "«"};
      static const char* close[] = {")", "}", "]", "»"};
      const int d = static_cast<int>(n.tok.delim);
      return open[d] + join(n) + close[d];
    }
    case NodeKind::Lifetime:
      if (n.kids.size() == 1) return "«'" + n.kids[0].kids.at(1).tok.text + "»";  // a fragment
      return "'" + n.kids.at(1).tok.text;
    case NodeKind::PathSegment:
      if (n.kids.size() == 1) return n.kids[0].tok.text.str();
      break;
    default:
      break;
  }
  return std::string(kind_name(n.kind)) + "(" + join(n) + ")";
}

// The children of a node in one line: leaves as text, nodes as kind names.
inline std::string layout(const Node& n) {
  std::string out;
  for (const Node& k : n.kids) {
    if (!out.empty()) out += ' ';
    out +=
        k.is_leaf() ? (k.tok.is_punct() ? std::string(1, k.tok.ch) : k.tok.text.str()) : std::string(kind_name(k.kind));
  }
  return out;
}

}  // namespace gulm::syntax
