#include "verify.h"

#include <string_view>
#include <vector>

#include "../../base/check.h"
#include "../../base/stack.h"
#include "layouts_generated.h"
#include "layout_types.h"
#include "view_support.h"

namespace gulm::syntax {

namespace verify_impl {

// The layouts are compiled into small programs (layouts_generated.h, which the
// generator writes with the reader of layout.h) that a breadth-first matcher
// runs over a child list: one pass over the children, whatever the pattern,
// so a file with thousands of items costs no backtracking.

using layout::Atom;
using layout::Inst;
using layout_tables::kLayouts;

// The generated tables are those of the layouts of nodes.def.
static_assert(sizeof(kLayouts) / sizeof(kLayouts[0]) == kNodeKindCount &&
                  sizeof(layout_tables::kByKind) / sizeof(layout_tables::kByKind[0]) == kNodeKindCount,
              "layouts_generated.h is not what nodes.def gives (its kinds): regenerate it with gulm_gen_views (a CMake "
              "tool)");
// Whether `have` is the layout `text`, a string literal of nodes.def. (The
// builtin is worked out by the compiler at once; the comparison of string
// views loops over the characters, which cost a good part of this file's
// compile.)
template <size_t N>
constexpr bool same_layout(std::string_view have, const char (&text)[N]) {
  return have.size() == N - 1 && __builtin_memcmp(have.data(), text, N - 1) == 0;
}
#define GULM_NODE(name, family, text)                                                   \
  static_assert(same_layout(kLayouts[static_cast<size_t>(NodeKind::name)], text),       \
                "layouts_generated.h is not what nodes.def gives (the layout of " #name \
                "): regenerate it with gulm_gen_views (a CMake tool)");
#include "nodes.def"
#undef GULM_NODE

struct Tables {
  const Atom* atoms;
  const Inst* code;
  const layout::Program* programs;
  const int* by_kind;
};

constexpr Tables kTables{layout_tables::kAtoms, layout_tables::kCode, layout_tables::kPrograms, layout_tables::kByKind};

const Tables& tables() { return kTables; }

bool matches(const Tables& t, int program, const NodeList& kids);

// A program's instructions.
struct Program {
  const Inst* code;
  size_t size;
};

bool atom_matches(const Tables& t, const Atom& a, const Node& n) {
  switch (a.type) {
    case Atom::Kind:
      return n.kind == a.kind;
    case Atom::Family:
      return family_of(n.kind) == a.family;
    case Atom::Word:
      return n.is_leaf() && n.tok.kind == TokenKind::Ident && n.tok.text == a.word;
    case Atom::Punct:
      return n.is_punct(a.ch);
    case Atom::Ident:
      return n.is_leaf() && n.tok.kind == TokenKind::Ident;
    case Atom::Lit:
      return n.is_leaf() && n.tok.kind == TokenKind::Literal;
    case Atom::AnyLeaf:
      return n.is_leaf();
    case Atom::Tt:
      return n.is_leaf() || n.is_group();
    case Atom::Any:
      return true;
    case Atom::AnyGroup:
      return n.is_group();
    case Atom::SubGroup:
      return n.is_group(a.delim) && matches(t, a.sub, n.kids);
  }
  return false;
}

// Adds `pc` and every instruction reachable from it without reading a child.
void add_state(const Program& p, int pc, Stack<int>& states, Stack<uint32_t>& seen, uint32_t step, Stack<int>& work) {
  work.push_back(pc);
  while (!work.empty()) {
    const int at = work.back();
    work.pop_back();
    if (seen[static_cast<size_t>(at)] == step) continue;
    seen[static_cast<size_t>(at)] = step;
    const Inst& in = p.code[static_cast<size_t>(at)];
    if (in.op == Inst::Jmp) {
      work.push_back(in.a);
    } else if (in.op == Inst::Split) {
      work.push_back(in.b);
      work.push_back(in.a);
    } else {
      states.push_back(at);
    }
  }
}

bool matches(const Tables& t, int program, const NodeList& kids) {
  const layout::Program& prog = t.programs[static_cast<size_t>(program)];
  const Program p{t.code + prog.start, static_cast<size_t>(prog.size)};
  Stack<int> cur, next, work;
  Stack<uint32_t> seen;
  seen.assign(p.size, 0);
  uint32_t step = 1;
  add_state(p, 0, cur, seen, step, work);
  for (const Node& kid : kids) {
    ++step;
    next.clear();
    for (const int pc : cur) {
      const Inst& in = p.code[static_cast<size_t>(pc)];
      if (in.op == Inst::Test && atom_matches(t, t.atoms[static_cast<size_t>(in.a)], kid)) {
        add_state(p, pc + 1, next, seen, step, work);
      }
    }
    cur.swap(next);
    if (cur.empty()) return false;
  }
  for (const int pc : cur) {
    if (p.code[static_cast<size_t>(pc)].op == Inst::Match) return true;
  }
  return false;
}

// The test that each child passed on the first way through the program
// that matches, trying the first branch of each split first: `out[i]` is
// the instruction that took child i. False when no way matches. A way that
// failed from a point (an instruction and a child) fails again from there,
// so each point is tried once: one pass over the children per instruction.
bool first_way(const Tables& t, int program, const NodeList& kids, Stack<int>& out) {
  const layout::Program& prog = t.programs[static_cast<size_t>(program)];
  const Inst* code = t.code + prog.start;
  const size_t n = kids.size();
  const size_t width = n + 1;
  Stack<uint32_t> tried;
  tried.assign(static_cast<size_t>(prog.size) * width, 0);
  out.assign(n, -1);
  // The ways not taken yet: pairs of an instruction and a child.
  Stack<int> choices;
  choices.assign(2, 0);
  while (!choices.empty()) {
    size_t i = static_cast<size_t>(choices.back());
    choices.pop_back();
    int pc = choices.back();
    choices.pop_back();
    for (;;) {
      const size_t point = static_cast<size_t>(pc) * width + i;
      if (tried[point]) break;
      tried[point] = 1;
      const Inst& in = code[pc];
      if (in.op == Inst::Match) {
        if (i == n) return true;
        break;
      }
      if (in.op == Inst::Jmp) {
        pc = in.a;
      } else if (in.op == Inst::Split) {
        choices.push_back(in.b);
        choices.push_back(static_cast<int>(i));
        pc = in.a;
      } else {
        if (i == n || !atom_matches(t, t.atoms[static_cast<size_t>(in.a)], kids.data()[i])) break;
        out[i] = pc;
        ++pc;
        ++i;
      }
    }
  }
  return false;
}

// Adds the children of `kids`, and of the groups among them, that take
// `role` on the first way through `program`.
void collect_role(const Tables& t, int program, const NodeList& kids, int role, std::vector<const Node*>& out) {
  Stack<int> way;
  if (!first_way(t, program, kids, way)) return;
  const Inst* code = t.code + t.programs[static_cast<size_t>(program)].start;
  for (size_t i = 0; i < kids.size(); ++i) {
    const Inst& in = code[way[i]];
    if (in.b == role) out.push_back(&kids.data()[i]);
    const Atom& a = t.atoms[static_cast<size_t>(in.a)];
    if (a.type == Atom::SubGroup) collect_role(t, a.sub, kids.data()[i].kids, role, out);
  }
}

// Whether the children of a node of kind `k` match its layout.
bool layout_matches(NodeKind k, const NodeList& kids) {
  return matches(kTables, kTables.by_kind[static_cast<size_t>(k)], kids);
}

std::string_view layout_text(NodeKind k) { return kLayouts[static_cast<size_t>(k)]; }

void (*tree_check)(const Node&) = nullptr;

}  // namespace verify_impl

namespace view_detail {

void role_children(const Node& n, int role, std::vector<const Node*>& out) {
  out.clear();
  const verify_impl::Tables& t = verify_impl::tables();
  if (static_cast<size_t>(n.kind) >= kNodeKindCount) return;
  verify_impl::collect_role(t, t.by_kind[static_cast<size_t>(n.kind)], n.kids, role, out);
}

}  // namespace view_detail

void check_tree(const Node& n) {
  if (verify_impl::tree_check != nullptr) verify_impl::tree_check(n);
}

void check_tree(const NodeList& l) {
  if (verify_impl::tree_check == nullptr) return;
  for (const Node& n : l) verify_impl::tree_check(n);
}

}  // namespace gulm::syntax
