// The views generated from nodes.def (syntax/views/views_generated.h): each role
// accessor gives the children that the full match of the kind's layout
// gives the role, on real trees and on layouts where a cheap lookup would
// be easy to get wrong.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "syntax/read/grammar.h"
#include "view_roles_generated.h"
#include "syntax/views/views.h"
#include "testing.h"

namespace gulm::syntax {
namespace {

namespace fs = std::filesystem;

// What the layout's program gives the role, as the accessors give it: the
// nodes, or the tokens of the leaves.
std::vector<const void*> by_program(const Node& n, int role, bool tokens) {
  std::vector<const Node*> nodes;
  view_detail::role_children(n, role, nodes);
  std::vector<const void*> out;
  for (const Node* c : nodes) out.push_back(tokens ? static_cast<const void*>(&c->tok) : c);
  return out;
}

struct Tally {
  size_t roles = 0;                    // accessors compared
  size_t found = 0;                    // of which gave something
  std::map<std::string, size_t> seen;  // kind.role with something found
  std::vector<std::string> wrong;
};

// Compares every accessor of every node of `root` with the program.
void check_tree(const Node& root, const std::string& where, Tally& t) {
  std::vector<const Node*> stack{&root};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    for (const Node& c : n->kids) stack.push_back(&c);
    for_each_role(*n, [&](int role, std::string_view name, bool tokens, const std::vector<const void*>& got) {
      ++t.roles;
      const std::string id = std::string(kind_name(n->kind)) + "." + std::string(name);
      if (!got.empty()) {
        ++t.found;
        ++t.seen[id];
      }
      if (got != by_program(*n, role, tokens) && t.wrong.size() < 20) {
        t.wrong.push_back(where + ": " + id + " of `" + node_text(*n) + "`");
      }
    });
  }
}

std::vector<std::string> corpus_files() {
  const fs::path root = GULM_SOURCE_DIR;
  std::vector<std::string> files;
  for (const fs::path& dir : {root / "tests/e2e/fixtures", root / "tests/e2e/fixtures/user_crate/src",
                              root / "gulm/examples", root / "fuzz/corpus/file"}) {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
      if (!e.is_regular_file()) continue;
      if (dir.filename() != "file" && e.path().extension() != ".rs") continue;
      files.push_back(e.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Views, EveryAccessorGivesWhatTheLayoutGivesOnTheCorpus) {
  Tally t;
  size_t read = 0;
  for (const std::string& path : corpus_files()) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    SourceMap map;
    Result<TokenBuffer> tokens = lex(text.str(), map);
    if (!tokens.ok()) continue;
    // Read as the file fuzz target reads them: as a file, an expression, a
    // type and a block; what does not read has no tree.
    bool any = false;
    for (Result<Node> (*reader)(const TokenBuffer&) :
         {parse_file_all, parse_expr_all, parse_type_all, parse_block_all}) {
      Result<Node> tree = reader(*tokens);
      if (!tree.ok()) continue;
      any = true;
      check_tree(*tree, path, t);
    }
    read += any ? 1 : 0;
  }
  ASSERT_GT(read, 0u) << "no file of the corpus read";
  EXPECT_GT(t.found, 0u);
  for (const std::string& w : t.wrong) ADD_FAILURE() << w;
  std::cout << read << " files, " << t.roles << " accessors compared, " << t.found << " with children, "
            << t.seen.size() << " roles found at least once\n";
}

// The reference itself, on layouts whose roles a cheap lookup could take
// for one another: an optional child before a like one, two children of a
// family, a leaf after optional keywords, roles inside a group, a child
// looked for before a later leaf.
TEST(Views, RolesOfAmbiguousLayouts) {
  struct Case {
    const char* src;
    NodeKind kind;
    const char* role;
    const char* want;  // the text of the role's children, `|`-separated; "" for none
  };
  const Case cases[] = {
      {"fn f() { ..b; }", NodeKind::ExprRange, "start", ""},
      {"fn f() { ..b; }", NodeKind::ExprRange, "end", "b"},
      {"fn f() { a..; }", NodeKind::ExprRange, "start", "a"},
      {"fn f() { a..; }", NodeKind::ExprRange, "end", ""},
      {"fn f() { a = b; }", NodeKind::ExprAssign, "rhs", "b"},
      {"fn f() { a + b; }", NodeKind::ExprBinary, "lhs", "a"},
      {"fn f() { a << b; }", NodeKind::ExprBinary, "op", "<|<"},
      {"fn f() { let ref mut x = 1; }", NodeKind::PatIdent, "name", "x"},
      {"fn f() { let mut x = 1; }", NodeKind::PatIdent, "ref_kw", ""},
      {"fn f() { let mut x = 1; }", NodeKind::PatIdent, "mut_kw", "mut"},
      {"const fn f() {}", NodeKind::Signature, "const_kw", "const"},
      {"async fn f() {}", NodeKind::Signature, "const_kw", ""},
      {"fn f(a: u8, b: u8) {}", NodeKind::Signature, "inputs", "a : u8|b : u8"},
      {"fn f() { g(a, b); }", NodeKind::ExprCall, "arg", "a|b"},
      {"fn f() { if a {} else if b {} }", NodeKind::ExprIf, "else_branch", "if b { }"},
      {"fn f() { x.0; }", NodeKind::ExprField, "member", "0"},
      {"fn f() -> ::a::b {}", NodeKind::Path, "global", ":|:"},
      {"fn f() -> ::a::b {}", NodeKind::Path, "segments", "a|b"},
      {"fn f() { match x { a if b => c, } }", NodeKind::Arm, "guard", "b"},
      {"fn f() { match x { a => c, } }", NodeKind::Arm, "guard", ""},
      {"fn f() { let ..=b = x; }", NodeKind::PatRange, "start", ""},
      {"fn f() { let a.. = x; }", NodeKind::PatRange, "start", "a"},
  };
  for (const Case& c : cases) {
    SourceMap map;
    Result<Node> item = parse_item_all(lex_or_die(c.src, map));
    ASSERT_TRUE(item.ok()) << c.src << ": " << item.error().message();
    std::vector<const Node*> stack{&*item};
    const Node* n = nullptr;
    while (!stack.empty() && n == nullptr) {
      const Node* p = stack.back();
      stack.pop_back();
      if (p->kind == c.kind) n = p;
      for (const Node& k : p->kids) stack.push_back(&k);
    }
    ASSERT_NE(n, nullptr) << c.src;
    int role = 0;
    bool tokens = false;
    std::vector<const void*> got;
    for_each_role(*n, [&](int r, std::string_view name, bool t, const std::vector<const void*>& found) {
      if (name != c.role) return;
      role = r;
      tokens = t;
      got = found;
    });
    ASSERT_NE(role, 0) << c.src << ": no role " << c.role;
    std::vector<const Node*> nodes;
    view_detail::role_children(*n, role, nodes);
    std::string text;
    for (const Node* k : nodes) text += (text.empty() ? "" : "|") + node_text(*k);
    EXPECT_EQ(text, c.want) << c.src << ": " << c.role;
    EXPECT_EQ(got, by_program(*n, role, tokens)) << c.src << ": " << c.role;
  }
}

}  // namespace
}  // namespace gulm::syntax
