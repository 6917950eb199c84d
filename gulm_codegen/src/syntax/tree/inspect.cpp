// What the tests and tools read trees and tokens with, and the plug-in
// does without: the check of a tree against the layouts with its report,
// the switch of tree checks, the names of the kinds, and the texts and
// comparisons of tokens. (The plug-in's build leaves this file out, as it
// leaves out the lexer: see cxx_build.txt.)
#include <string>
#include <string_view>
#include <vector>

#include "../../base/check.h"
#include "node.h"
#include "token.h"
#include "verify.h"

namespace gulm::syntax {

std::string_view kind_name(NodeKind k) {
  static constexpr std::string_view kNames[] = {
#define GULM_NODE(name, family, layout) #name,
#include "nodes.def"
#undef GULM_NODE
  };
  const auto i = static_cast<size_t>(k);
  return i < kNodeKindCount ? kNames[i] : std::string_view("?");
}

namespace {

using verify_impl::layout_matches;
using verify_impl::layout_text;

std::string describe(const Node& n) {
  if (n.is_leaf()) {
    if (n.tok.kind == TokenKind::Punct) return std::string("`") + n.tok.ch + "`";
    return "`" + n.tok.text.str() + "`";
  }
  if (n.is_group()) {
    if (n.tok.delim == Delimiter::None) return "G~";
    return std::string("G") + open_char(n.tok.delim);
  }
  return std::string(kind_name(n.kind));
}

// What is wrong with `n` itself (its children are checked on their own).
std::string check_node(const Node& n) {
  if (n.is_leaf()) {
    if (!n.kids.empty()) return "a leaf with children";
    if (n.tok.kind == TokenKind::Open || n.tok.kind == TokenKind::Close) return "a leaf holding a delimiter";
    return {};
  }
  if (n.is_group() && n.tok.kind != TokenKind::Open) return "a group without its Open token";
  if (static_cast<size_t>(n.kind) >= kNodeKindCount) return "an unknown kind";
  if (layout_matches(n.kind, n.kids)) return {};
  std::string got;
  for (const Node& k : n.kids) got += (got.empty() ? "" : " ") + describe(k);
  return "the children [" + got + "] do not match the layout `" + std::string(layout_text(n.kind)) + "`";
}

}  // namespace

std::string verify(const Node& root) {
  struct Frame {
    const Node* n;
    size_t index;  // among the parent's children
    size_t next = 0;
  };
  std::vector<Frame> stack{{&root, 0}};
  std::string problem = check_node(root);
  while (problem.empty() && !stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.n->kids.size()) {
      stack.pop_back();
      continue;
    }
    const size_t i = f.next++;
    const Node& kid = f.n->kids.data()[i];
    problem = check_node(kid);
    stack.push_back({&kid, i});
  }
  if (problem.empty()) return {};
  std::string path;
  for (size_t i = 0; i < stack.size(); ++i) {
    if (i > 0) path += " > ";
    path += describe(*stack[i].n);
    if (i > 0) path += "#" + std::to_string(stack[i].index);
  }
  return path + ": " + problem;
}

void verify_or_throw(const Node& root) {
  std::string problem = verify(root);
  if (!problem.empty()) throw CheckFailure("verify: " + problem);
}

void set_tree_checks(bool on) { verify_impl::tree_check = on ? verify_or_throw : nullptr; }

std::string to_string(const Token* begin, const Token* end) {
  std::string out;
  bool tight = true;  // no blank before the next token
  for (const Token* t = begin; t != end; ++t) {
    std::string_view piece;
    char c = 0;
    switch (t->kind) {
      case TokenKind::Ident:
      case TokenKind::Literal:
        piece = t->text;
        break;
      case TokenKind::Punct:
        c = t->ch;
        break;
      case TokenKind::Open:
        c = open_char(t->delim);
        break;
      case TokenKind::Close:
        c = close_char(t->delim);
        break;
    }
    if (piece.empty() && c == 0) continue;  // invisible delimiters
    if (!tight) out += ' ';
    if (c) {
      out += c;
    } else {
      out += piece;
    }
    tight = t->kind == TokenKind::Punct && t->spacing == Spacing::Joint;
  }
  return out;
}

std::string to_string(const TokenBuffer& tokens) {
  return to_string(tokens.tokens().data(), tokens.tokens().data() + tokens.size());
}

bool same_tokens(const TokenBuffer& a, const TokenBuffer& b, bool with_spans) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const Token& x = a[i];
    const Token& y = b[i];
    if (x.kind != y.kind) return false;
    switch (x.kind) {
      case TokenKind::Ident:
      case TokenKind::Literal:
        if (x.text != y.text) return false;
        break;
      case TokenKind::Punct:
        if (x.ch != y.ch || x.spacing != y.spacing) return false;
        break;
      case TokenKind::Open:
        if (x.delim != y.delim) return false;
        if (with_spans && (x.span_open != y.span_open || x.span_close != y.span_close)) return false;
        break;
      case TokenKind::Close:
        if (x.delim != y.delim) return false;
        break;
    }
    if (with_spans && x.span != y.span) return false;
  }
  return true;
}

std::string node_text(const Node& n) { return to_string(print(n)); }

}  // namespace gulm::syntax
