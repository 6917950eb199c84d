// The programs that the layouts of nodes.def are compiled into.
//
// The reader of the layouts (layout.h) builds these programs; the generated
// tables (layouts_generated.h) hold what it builds from nodes.def, and verify.cpp
// runs them over child lists. This header is all that running them needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "node.h"
#include "token.h"

namespace gulm::syntax::layout {

// What one child is tested against.
struct Atom {
  enum Type : uint8_t { Kind, Family, Word, Punct, Ident, Lit, AnyLeaf, Tt, Any, AnyGroup, SubGroup } type = Any;
  NodeKind kind = NodeKind::Leaf;
  NodeFamily family = NodeFamily::None;
  Delimiter delim = Delimiter::Parenthesis;
  char ch = 0;
  int sub = -1;           // SubGroup: the program of the group's children
  std::string_view word;  // Word: the leaf's text, in the layout's characters
};

struct Inst {
  enum Op : uint8_t { Test, Split, Jmp, Match } op = Match;
  int a = 0;  // Test: the atom; Split, Jmp: a target
  int b = 0;  // Test: the role of the child, counted from 1 (0: none); Split: the other target
};

// The `n` characters at `p`, for the tables generated from nodes.def: a call
// of this costs the compiler far less than a string view made in place,
// whose constructors it would weigh once for every string.
constexpr std::string_view chars(const char* p, size_t n) { return std::string_view(p, n); }

// A program: `size` instructions from `start` of the table's code. Targets
// are counted from `start`.
struct Program {
  int start = 0;
  int size = 0;
};

}  // namespace gulm::syntax::layout
