/*
 * Parses the layout text of each node kind into a small instruction program, then checks syntax
 * trees against those programs. `LayoutReader` turns a text into a `Pattern` tree and emits it as
 * instructions into the shared `Tables`, which `tables` fills for all kinds on first use.
 * `matches` runs a program over a child list by following every possible way at once. `verify`
 * walks a whole tree with its own stack, stops at the first bad node and reports the path to it;
 * `check_tree` does this only while the `tree_checks` flag is on.
 */
#include "verify.h"

#include <cctype>
#include <string_view>
#include <vector>

#include "check.h"

namespace gulm::syntax {

namespace verify_impl {

// The layouts are compiled once into small programs that a breadth-first
// matcher runs over a child list: one pass over the children, whatever the
// pattern, so a file with thousands of items costs no backtracking.

struct Atom {
  enum Type : uint8_t { Kind, Family, Word, Punct, Ident, Lit, AnyLeaf, Tt, Any, AnyGroup, SubGroup } type;
  explicit Atom(Type t) : type(t) {}
  NodeKind kind = NodeKind::Leaf;
  NodeFamily family = NodeFamily::None;
  Delimiter delim = Delimiter::Parenthesis;
  char ch = 0;
  int sub = -1;  // SubGroup: the program of the group's children
  std::string word;
};

// Targets are indices into the code of the same program. A Test that passes goes on to the
// instruction right after it, so the order of the code is part of its meaning.
struct Inst {
  enum Op : uint8_t { Test, Split, Jmp, Match } op;
  int a = 0;  // Test: the atom; Split, Jmp: a target
  int b = 0;  // Split: the other target
};

struct Program {
  std::vector<Inst> code;
};

// A parsed pattern, before it is laid out as instructions.
struct Pattern {
  // One uses `atom`; Seq and Alt use all of `parts`; Opt, Star and Plus use exactly one part, the
  // first.
  enum Type : uint8_t { One, Seq, Alt, Opt, Star, Plus } type;
  explicit Pattern(Type t) : type(t) {}
  int atom = -1;
  std::vector<Pattern> parts;
};

// Atoms and programs are named by index, since both vectors grow while layouts are still being
// read and pointers into them would go stale. A group's inner program is added before the one that
// holds it, so a kind's program has to be found through `by_kind`.
struct Tables {
  std::vector<Atom> atoms;
  std::vector<Program> programs;
  int by_kind[kNodeKindCount] = {};
};

// A recursive descent reader, one for each layout text. `|` binds loosest, then sequence, then the
// postfix operators.
class LayoutReader {
 public:
  LayoutReader(Tables& t, std::string_view kind, std::string_view text) : t_(t), kind_(kind), s_(text) {}

  // With 0 as the closer, only `|` and the end of the text stop a sequence. A stray `)` therefore
  // gets as far as `read_primary` and fails the check there.
  int read_program() {
    Pattern p = read_alt(0);
    GULM_CHECK(at_end(), fail("unexpected character").c_str());
    return emit_program(p);
  }

 private:
  std::string fail(const char* what) const {
    return "layout of " + std::string(kind_) + ": " + what + " at `" + std::string(s_.substr(i_)) + "`";
  }
  void skip_space() {
    while (i_ < s_.size() && s_[i_] == ' ') ++i_;
  }
  bool at_end() {
    skip_space();
    return i_ >= s_.size();
  }
  // Skipping spaces moves `i_` even when the answer is false. `read_postfix` relies on this: after
  // its three peeks `i_` is on a non-space or at the end, so its test for `,*` needs no skip of
  // its own.
  bool peek(char c) {
    skip_space();
    return i_ < s_.size() && s_[i_] == c;
  }

  // Alternatives up to `close` (0: the end of the text).
  Pattern read_alt(char close) {
    Pattern alt{Pattern::Alt};
    alt.parts.push_back(read_seq(close));
    while (peek('|')) {
      ++i_;
      alt.parts.push_back(read_seq(close));
    }
    if (alt.parts.size() == 1) return std::move(alt.parts.front());
    return alt;
  }

  // A sequence may be empty. It then emits no instruction and takes no child.
  Pattern read_seq(char close) {
    Pattern seq{Pattern::Seq};
    while (!at_end() && !peek('|') && !(close != 0 && peek(close))) seq.parts.push_back(read_postfix());
    return seq;
  }

  Pattern read_postfix() {
    Pattern p = read_primary();
    for (;;) {
      if (peek('?')) {
        p = wrap(Pattern::Opt, std::move(p));
      } else if (peek('*')) {
        p = wrap(Pattern::Star, std::move(p));
      } else if (peek('+')) {
        p = wrap(Pattern::Plus, std::move(p));
      } else if (s_.substr(i_, 2) == ",*") {
        // x,* is ( x ( `,` x )* `,`? )?
        const int comma = punct_atom(',');
        // So `x,*` takes no children, or `x`, or `x , x`, or `x , x ,`, but not a comma alone. `p`
        // is copied into the repeated part first and moved into the list only after that; the
        // other order would repeat an emptied pattern.
        Pattern again{Pattern::Seq};
        again.parts.push_back(one(comma));
        again.parts.push_back(p);
        Pattern list{Pattern::Seq};
        list.parts.push_back(std::move(p));
        list.parts.push_back(wrap(Pattern::Star, std::move(again)));
        list.parts.push_back(wrap(Pattern::Opt, one(comma)));
        p = wrap(Pattern::Opt, std::move(list));
        // The operator has two characters: this steps over the comma, and the shared increment
        // below over the star.
        ++i_;
      } else {
        return p;
      }
      ++i_;
    }
  }

  // Must not be called at the end of the text, since it reads a character at once; `read_seq`
  // tests `at_end` before each call.
  Pattern read_primary() {
    skip_space();
    const char c = s_[i_];
    if (c == '(') {
      ++i_;
      Pattern p = read_alt(')');
      expect(')');
      return p;
    }
    if (c == '`') {
      const size_t end = s_.find('`', i_ + 1);
      // Ruling out an empty text here is what lets `text[0]` be read below.
      GULM_CHECK(end != std::string_view::npos && end > i_ + 1, fail("unclosed or empty leaf text").c_str());
      const std::string_view text = s_.substr(i_ + 1, end - i_ - 1);
      i_ = end + 1;
      if (std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_') {
        Atom a{Atom::Word};
        a.word = std::string(text);
        return one(add(std::move(a)));
      }
      Pattern seq{Pattern::Seq};
      // Each punctuation character is an atom of its own and so takes a child of its own: `->`
      // needs two Punct leaves, `-` then `>`.
      for (const char ch : text) seq.parts.push_back(one(punct_atom(ch)));
      return seq;
    }
    GULM_CHECK(std::isalpha(static_cast<unsigned char>(c)), fail("expected a pattern").c_str());
    const size_t start = i_;
    while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_')) ++i_;
    const std::string_view word = s_.substr(start, i_ - start);
    if (word == "G") return one(read_group());
    return one(add(word_atom(word)));
  }

  // After `G`: the delimiter and the pattern of the children, if any.
  int read_group() {
    // No space is skipped here, so the delimiter must touch the `G`. `G(x)` is a parenthesis group
    // with x inside, while `G (x)` is any group followed by x as a sibling.
    Atom a{Atom::SubGroup};
    char close = 0;
    if (i_ < s_.size() && s_[i_] == '~') {
      a.delim = Delimiter::None;
      ++i_;
      GULM_CHECK(i_ < s_.size() && s_[i_] == '(', fail("expected `(` after `G~`").c_str());
      close = ')';
    } else if (i_ < s_.size() && s_[i_] == '(') {
      a.delim = Delimiter::Parenthesis;
      close = ')';
    } else if (i_ < s_.size() && s_[i_] == '[') {
      a.delim = Delimiter::Bracket;
      close = ']';
    } else if (i_ < s_.size() && s_[i_] == '{') {
      a.delim = Delimiter::Brace;
      close = '}';
    } else {
      return add(Atom{Atom::AnyGroup});
    }
    ++i_;
    Pattern inner = read_alt(close);
    expect(close);
    // `G()` has an empty inner pattern, whose program is a lone Match, so it takes only a group
    // with no children.
    a.sub = emit_program(inner);
    return add(std::move(a));
  }

  // The names are tried in a fixed order, reserved words, then families, then kinds, so an earlier
  // meaning hides a kind of the same name.
  Atom word_atom(std::string_view w) {
    if (w == "ident") return Atom{Atom::Ident};
    if (w == "lit") return Atom{Atom::Lit};
    if (w == "leaf") return Atom{Atom::AnyLeaf};
    if (w == "tt") return Atom{Atom::Tt};
    if (w == "any") return Atom{Atom::Any};
    static constexpr std::pair<std::string_view, NodeFamily> kFamilies[] = {
        {"Expr", NodeFamily::Expr}, {"Type", NodeFamily::Type}, {"Pat", NodeFamily::Pat},
        {"Item", NodeFamily::Item}, {"Stmt", NodeFamily::Stmt}};
    for (const auto& [name, family] : kFamilies) {
      if (w == name) {
        Atom a{Atom::Family};
        a.family = family;
        return a;
      }
    }
    for (size_t k = 0; k < kNodeKindCount; ++k) {
      if (kind_name(static_cast<NodeKind>(k)) == w) {
        Atom a{Atom::Kind};
        a.kind = static_cast<NodeKind>(k);
        return a;
      }
    }
    GULM_CHECK(false, fail("unknown name").c_str());
    return Atom{Atom::Any};
  }

  void expect(char c) {
    GULM_CHECK(peek(c), fail("unbalanced delimiter").c_str());
    ++i_;
  }

  int punct_atom(char c) {
    Atom a{Atom::Punct};
    a.ch = c;
    return add(std::move(a));
  }
  int add(Atom a) {
    t_.atoms.push_back(std::move(a));
    return static_cast<int>(t_.atoms.size() - 1);
  }
  static Pattern one(int atom) {
    Pattern p{Pattern::One};
    p.atom = atom;
    return p;
  }
  static Pattern wrap(Pattern::Type type, Pattern inner) {
    Pattern p{type};
    p.parts.push_back(std::move(inner));
    return p;
  }

  // The code is built in a local and appended when complete, because groups inside the pattern
  // have already added programs of their own. The closing Match means that a program has at least
  // one instruction, so starting at 0 is valid even for an empty pattern.
  int emit_program(const Pattern& p) {
    Program prog;
    emit(p, prog.code);
    prog.code.push_back(Inst{Inst::Match});
    t_.programs.push_back(std::move(prog));
    return static_cast<int>(t_.programs.size() - 1);
  }

  static int here(const std::vector<Inst>& code) { return static_cast<int>(code.size()); }

  // Targets ahead are not known when a Split or Jmp is pushed, so they are filled in once the code
  // between is out. The instruction to fill is kept as an index, since a push may move the vector.
  static void emit(const Pattern& p, std::vector<Inst>& code) {
    switch (p.type) {
      case Pattern::One:
        code.push_back(Inst{Inst::Test, p.atom});
        break;
      case Pattern::Seq:
        for (const Pattern& q : p.parts) emit(q, code);
        break;
      // `A|B` becomes 0 Split 1,3; 1 Test A; 2 Jmp 4; 3 Test B; 4 whatever follows. The last
      // alternative needs neither Split nor Jmp, as it runs straight on to the end.
      case Pattern::Alt: {
        std::vector<int> jumps;
        for (size_t i = 0; i < p.parts.size(); ++i) {
          int split = -1;
          if (i + 1 < p.parts.size()) {
            split = here(code);
            code.push_back(Inst{Inst::Split, split + 1, 0});
          }
          emit(p.parts[i], code);
          if (i + 1 < p.parts.size()) {
            jumps.push_back(here(code));
            code.push_back(Inst{Inst::Jmp});
            code[static_cast<size_t>(split)].b = here(code);
          }
        }
        for (const int j : jumps) code[static_cast<size_t>(j)].a = here(code);
        break;
      }
      case Pattern::Opt: {
        const int split = here(code);
        code.push_back(Inst{Inst::Split, split + 1, 0});
        emit(p.parts.front(), code);
        code[static_cast<size_t>(split)].b = here(code);
        break;
      }
      // `A*` becomes 0 Split 1,3; 1 Test A; 2 Jmp 0; 3 whatever follows.
      case Pattern::Star: {
        const int split = here(code);
        code.push_back(Inst{Inst::Split, split + 1, 0});
        emit(p.parts.front(), code);
        code.push_back(Inst{Inst::Jmp, split});
        code[static_cast<size_t>(split)].b = here(code);
        break;
      }
      case Pattern::Plus: {
        const int start = here(code);
        emit(p.parts.front(), code);
        // `A+` becomes 0 Test A; 1 Split 0,2; 2 whatever follows. The body comes before the Split,
        // so it has to be taken once. `here` is read before the push, hence the + 1 to step past
        // the Split itself.
        code.push_back(Inst{Inst::Split, start, here(code) + 1});
        break;
      }
    }
  }

  Tables& t_;
  std::string_view kind_;
  std::string_view s_;
  size_t i_ = 0;
};

// Indexed by `NodeKind`, which holds only while the enumerators keep the order of nodes.def.
constexpr std::string_view kLayouts[] = {
#define GULM_NODE(name, family, layout) layout,
#include "nodes.def"
#undef GULM_NODE
};

// Built on first use (a thread-safe static) and never changed after.
const Tables& tables() {
  static const Tables t = [] {
    Tables made;
    for (size_t k = 0; k < kNodeKindCount; ++k) {
      made.by_kind[k] = LayoutReader(made, kind_name(static_cast<NodeKind>(k)), kLayouts[k]).read_program();
    }
    return made;
  }();
  return t;
}

bool matches(const Tables& t, int program, const NodeList& kids);

bool atom_matches(const Tables& t, const Atom& a, const Node& n) {
  switch (a.type) {
    case Atom::Kind:
      return n.kind == a.kind;
    case Atom::Family:
      return family_of(n.kind) == a.family;
    case Atom::Word:
      return n.is_leaf() && n.tok.kind == TokenKind::Ident && n.tok.text == std::string_view(a.word);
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
      // This recursion is bounded by how deeply groups nest in the layout, not by the depth of the
      // tree: `a.sub` was emitted before the program that holds this atom, so each step goes to a
      // lower program number.
      return n.is_group(a.delim) && matches(t, a.sub, n.kids);
  }
  return false;
}

// Adds `pc` and every instruction reachable from it without reading a child.
void add_state(const Program& p, int pc, std::vector<int>& states, std::vector<uint32_t>& seen, uint32_t step,
               std::vector<int>& work) {
  // `work` is empty on entry and again on return; callers pass it in so that its memory is reused.
  work.push_back(pc);
  while (!work.empty()) {
    const int at = work.back();
    work.pop_back();
    // Without this mark a repeated pattern that can be empty, such as `(x?)*`, would go round its
    // Jmp and Split for ever. It also keeps an instruction from entering `states` twice in one
    // step.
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
  const Program& p = t.programs[static_cast<size_t>(program)];
  std::vector<int> cur, next, work;
  std::vector<uint32_t> seen(p.code.size(), 0);
  // Starts above the zeros in `seen`, or every instruction would look visited already. Raising it
  // for each child makes all marks stale without clearing the vector.
  uint32_t step = 1;
  add_state(p, 0, cur, seen, step, work);
  for (const Node& kid : kids) {
    ++step;
    next.clear();
    // `cur` holds just Test and Match instructions. A Match reached while a child is still to be
    // read is dropped here: for `A B?` over the children A, C, the states after A are Test B and
    // Match, C passes neither, and the result is false.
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
std::string check_node(const Tables& t, const Node& n) {
  if (n.is_leaf()) {
    if (!n.kids.empty()) return "a leaf with children";
    if (n.tok.kind == TokenKind::Open || n.tok.kind == TokenKind::Close) return "a leaf holding a delimiter";
    return {};
  }
  if (n.is_group() && n.tok.kind != TokenKind::Open) return "a group without its Open token";
  // Has to come before the lookups below, which use the kind as an array index.
  if (static_cast<size_t>(n.kind) >= kNodeKindCount) return "an unknown kind";
  if (matches(t, t.by_kind[static_cast<size_t>(n.kind)], n.kids)) return {};
  std::string got;
  for (const Node& k : n.kids) got += (got.empty() ? "" : " ") + describe(k);
  return "the children [" + got + "] do not match the layout `" +
         std::string(kLayouts[static_cast<size_t>(n.kind)]) + "`";
}

}  // namespace verify_impl

std::string verify(const Node& root) {
  const verify_impl::Tables& t = verify_impl::tables();
  // One frame for each node on the path from the root to the current one. Keeping them in a vector
  // rather than in recursion lets the depth of the tree grow without using up the call stack.
  struct Frame {
    const Node* n;
    size_t index;  // among the parent's children
    size_t next = 0;
  };
  std::vector<Frame> stack{{&root, 0}};
  std::string problem = verify_impl::check_node(t, root);
  while (problem.empty() && !stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.n->kids.size()) {
      stack.pop_back();
      continue;
    }
    const size_t i = f.next++;
    const Node& kid = f.n->kids.data()[i];
    problem = verify_impl::check_node(t, kid);
    // Pushed even when the check has just failed, so that the stack then spells the path to the
    // bad node. The push may move the frames, so `f` must not be used after it; `kid` refers into
    // the tree and stays valid.
    stack.push_back({&kid, i});
  }
  if (problem.empty()) return {};
  std::string path;
  for (size_t i = 0; i < stack.size(); ++i) {
    if (i > 0) path += " > ";
    path += verify_impl::describe(*stack[i].n);
    if (i > 0) path += "#" + std::to_string(stack[i].index);
  }
  return path + ": " + problem;
}

void verify_or_throw(const Node& root) {
  std::string problem = verify(root);
  if (!problem.empty()) throw CheckFailure("verify: " + problem);
}

namespace verify_impl {

// A plain bool with no lock, so it must not be changed while another thread may be in
// `check_tree`.
bool tree_checks = false;

}  // namespace verify_impl

void set_tree_checks(bool on) { verify_impl::tree_checks = on; }

void check_tree(const Node& n) {
  if (verify_impl::tree_checks) verify_or_throw(n);
}

void check_tree(const NodeList& l) {
  if (!verify_impl::tree_checks) return;
  for (const Node& n : l) verify_or_throw(n);
}

}  // namespace gulm::syntax
