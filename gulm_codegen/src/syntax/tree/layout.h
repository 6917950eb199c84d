// Reading the layouts of nodes.def into programs (layout_types.h).
//
// A layout is compiled into a small program that `verify` runs over a child
// list (verify.cpp). The reader is constexpr, as the quote templates' is
// (quote.h), so that a layout that does not read (an unknown name, an
// unbalanced delimiter, an unclosed leaf text …) can fail a compile:
// `GULM_CHECK_LAYOUT` states it for one line, and the tests state it for
// every line of nodes.def. The same reader, run by the generator
// (tools/gulm_gen_views.cpp), writes the programs of nodes.def into
// layouts_generated.h, which is all that the plug-in compiles of them: reading
// every layout while compiling cost the plug-in's build more than the code
// that runs the programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <utility>

#include "layout_types.h"
#include "node.h"
#include "token.h"

namespace gulm::syntax::layout {

inline constexpr std::string_view kKindNames[] = {
#define GULM_NODE(name, family, layout) #name,
#include "nodes.def"
#undef GULM_NODE
};

// The layouts of nodes.def, kind by kind.
inline constexpr std::string_view kLayouts[] = {
#define GULM_NODE(name, family, layout) layout,
#include "nodes.def"
#undef GULM_NODE
};

// Where the reader puts atoms and programs: `Count` only numbers them,
// `Store` keeps them in a table with `atoms`, `code` and `programs` arrays
// and their counts, and notes when one is full.
struct Count {
  int atoms = 0;
  int code = 0;
  int programs = 0;
  constexpr int add_atom(const Atom&) { return atoms++; }
  constexpr int add_program(const Inst*, int n) {
    code += n;
    return programs++;
  }
};

template <class Tables>
struct Store {
  Tables& t;
  bool full = false;
  constexpr int add_atom(const Atom& a) {
    if (t.atom_count == std::size(t.atoms)) {
      full = true;
      return 0;
    }
    t.atoms[t.atom_count] = a;
    return static_cast<int>(t.atom_count++);
  }
  constexpr int add_program(const Inst* in, int n) {
    if (t.program_count == std::size(t.programs) || t.code_count + static_cast<size_t>(n) > std::size(t.code)) {
      full = true;
      return 0;
    }
    for (int i = 0; i < n; ++i) t.code[t.code_count + static_cast<size_t>(i)] = in[i];
    t.programs[t.program_count] = Program{static_cast<int>(t.code_count), n};
    t.code_count += static_cast<size_t>(n);
    return static_cast<int>(t.program_count++);
  }
};

// An atom of type `t`, its other fields as they are by default.
constexpr Atom atom_of(Atom::Type t) {
  Atom a;
  a.type = t;
  return a;
}

constexpr bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_alnum(char c) { return is_alpha(c) || (c >= '0' && c <= '9'); }

template <class Sink>
class Reader {
 public:
  constexpr Reader(Sink& sink, std::string_view text) : sink_(sink), s_(text) {}

  // Reads the whole layout; its program's number, or -1 with `error` set.
  constexpr int read_program() {
    const int p = read_alt(0);
    if (!at_end()) fail("unexpected character");
    if (error != nullptr) return -1;
    return emit_program(p);
  }

  // What is wrong with the layout, or null.
  const char* error = nullptr;

  // The roles named in the layout: role r (counted from 1, as the tests of
  // the program give it) is `role_name(r)`.
  static constexpr int kRoles = 16;
  constexpr int role_count() const { return role_count_; }
  constexpr std::string_view role_name(int r) const { return roles_[r - 1]; }

 private:
  // A parsed pattern, before it is laid out as instructions. Its parts are
  // a list of edges, so that a part can be used twice (`x,*`).
  // No default values: the compiler then builds only the entries that are
  // used (`make` and `add_part` set every field).
  struct Pattern {
    enum Type : uint8_t { One, Seq, Alt, Opt, Star, Plus } type;
    int atom;
    int role;   // One: the role of the child it tests (0: none)
    int first;  // the first edge
    int last;
    int count;
  };
  struct Edge {
    int to;
    int next;
  };
  // Room for the longest layout and then some; a longer one is refused.
  // Kept small: the compiler zeroes them for every layout it reads.
  static constexpr int kPatterns = 128;
  static constexpr int kCode = 160;
  static constexpr int kAlternatives = 8;

  constexpr void fail(const char* what) {
    if (error == nullptr) error = what;
  }
  constexpr void skip_space() {
    while (i_ < s_.size() && s_[i_] == ' ') ++i_;
  }
  constexpr bool at_end() {
    skip_space();
    return i_ >= s_.size();
  }
  constexpr bool peek(char c) {
    skip_space();
    return i_ < s_.size() && s_[i_] == c;
  }

  constexpr int make(typename Pattern::Type type) {
    if (patterns_ == kPatterns || edges_ == kPatterns) {
      fail("a layout too long");
      return 0;
    }
    pool_[patterns_] = Pattern{type, -1, role_, -1, -1, 0};
    return patterns_++;
  }
  constexpr void add_part(int p, int part) {
    if (edges_ == kPatterns) {
      fail("a layout too long");
      return;
    }
    edge_[edges_] = Edge{part, -1};
    Pattern& pat = pool_[p];
    if (pat.last < 0) {
      pat.first = edges_;
    } else {
      edge_[pat.last].next = edges_;
    }
    pat.last = edges_++;
    ++pat.count;
  }
  constexpr int first_part(int p) const { return edge_[pool_[p].first].to; }
  constexpr int one(int atom) {
    const int p = make(Pattern::One);
    pool_[p].atom = atom;
    return p;
  }
  constexpr int wrap(typename Pattern::Type type, int inner) {
    const int p = make(type);
    add_part(p, inner);
    return p;
  }

  // Alternatives up to `close` (0: the end of the text).
  constexpr int read_alt(char close) {
    const int alt = make(Pattern::Alt);
    add_part(alt, read_seq(close));
    while (error == nullptr && peek('|')) {
      ++i_;
      add_part(alt, read_seq(close));
    }
    if (pool_[alt].count == 1) return first_part(alt);
    return alt;
  }

  constexpr int read_seq(char close) {
    const int seq = make(Pattern::Seq);
    while (error == nullptr) {
      skip_space();
      if (i_ >= s_.size() || s_[i_] == '|' || (close != 0 && s_[i_] == close)) break;
      add_part(seq, read_postfix());
    }
    return seq;
  }

  constexpr int read_postfix() {
    const int outer = role_;
    if (s_[i_] >= 'a' && s_[i_] <= 'z') {
      read_role();
      if (error != nullptr) return 0;
    }
    int p = read_primary();
    role_ = outer;
    while (error == nullptr) {
      // (One call to skip the blanks, then plain tests: calls cost the
      // compiler far more.)
      skip_space();
      const char c = i_ < s_.size() ? s_[i_] : 0;
      if (c == '?') {
        p = wrap(Pattern::Opt, p);
      } else if (c == '*') {
        p = wrap(Pattern::Star, p);
      } else if (c == '+') {
        p = wrap(Pattern::Plus, p);
      } else if (c == ',' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
        // x,* is ( x ( `,` x )* `,`? )?
        const int comma = punct_atom(',');
        const int again = make(Pattern::Seq);
        add_part(again, one(comma));
        add_part(again, p);
        const int list = make(Pattern::Seq);
        add_part(list, p);
        add_part(list, wrap(Pattern::Star, again));
        add_part(list, wrap(Pattern::Opt, one(comma)));
        p = wrap(Pattern::Opt, list);
        ++i_;
      } else if (c == '%') {
        // x % `s` is x ( `s` x )*
        ++i_;
        skip_space();
        if (i_ >= s_.size() || s_[i_] != '`') {
          fail("no leaf text after `%`");
          return p;
        }
        const int sep = read_primary();
        const int again = make(Pattern::Seq);
        add_part(again, sep);
        add_part(again, p);
        const int list = make(Pattern::Seq);
        add_part(list, p);
        add_part(list, wrap(Pattern::Star, again));
        p = list;
        continue;
      } else {
        return p;
      }
      ++i_;
    }
    return p;
  }

  // `name:` before a pattern: the children it matches take the role `name`
  // (lower case, so that it reads apart from the kinds; once a layout). The
  // reader is at a character that starts a pattern, a lower case letter.
  // (Written with few calls: each costs the compiler far more than a loop
  // step.)
  constexpr void read_role() {
    size_t end = i_;
    while (end < s_.size() && ((s_[end] >= 'a' && s_[end] <= 'z') || (s_[end] >= '0' && s_[end] <= '9') ||
                               s_[end] == '_' || (s_[end] >= 'A' && s_[end] <= 'Z'))) {
      ++end;
    }
    if (end >= s_.size() || s_[end] != ':') return;
    const std::string_view name = s_.substr(i_, end - i_);
    bool lower = true;
    for (size_t k = i_; k < end; ++k) lower = lower && !(s_[k] >= 'A' && s_[k] <= 'Z');
    i_ = end + 1;
    if (!lower) {
      fail("a malformed role name (lower case letters, digits and `_`, from a letter)");
      return;
    }
    if (role_ != 0) {
      fail("a role inside a role");
      return;
    }
    for (int r = 0; r < role_count_; ++r) {
      if (roles_[r].size() == name.size() && roles_[r] == name) {
        fail("a role named twice");
        return;
      }
    }
    if (role_count_ == kRoles) {
      fail("too many roles");
      return;
    }
    roles_[role_count_++] = name;
    role_ = role_count_;
    // The pattern follows right after the colon.
    if (i_ >= s_.size() || s_[i_] == ' ' || s_[i_] == '|' || s_[i_] == ')' || s_[i_] == ']' || s_[i_] == '}') {
      fail("a role without a pattern");
    }
  }

  constexpr int read_primary() {
    skip_space();
    if (i_ >= s_.size()) {
      fail("a pattern missing at the end");
      return 0;
    }
    const char c = s_[i_];
    if (c == '(') {
      ++i_;
      const int p = read_alt(')');
      expect(')');
      return p;
    }
    if (c == '`') {
      const size_t end = s_.find('`', i_ + 1);
      if (end == std::string_view::npos || end == i_ + 1) {
        fail("an unclosed or empty leaf text");
        return 0;
      }
      const std::string_view text = s_.substr(i_ + 1, end - i_ - 1);
      i_ = end + 1;
      if (is_alpha(text[0]) || text[0] == '_') {
        Atom a = atom_of(Atom::Word);
        a.word = text;
        return one(sink_.add_atom(a));
      }
      const int seq = make(Pattern::Seq);
      for (const char ch : text) add_part(seq, one(punct_atom(ch)));
      return seq;
    }
    if (!is_alpha(c)) {
      fail("a character that starts no pattern");
      return 0;
    }
    const size_t start = i_;
    while (i_ < s_.size() && (is_alnum(s_[i_]) || s_[i_] == '_')) ++i_;
    const std::string_view word = s_.substr(start, i_ - start);
    // (A role's name starting in lower case is read by `read_role`.)
    if (i_ < s_.size() && s_[i_] == ':')
      fail("a malformed role name (lower case letters, digits and `_`, from a letter)");
    if (word == "G") return one(read_group());
    return one(sink_.add_atom(word_atom(word)));
  }

  // After `G`: the delimiter and the pattern of the children, if any.
  constexpr int read_group() {
    Atom a = atom_of(Atom::SubGroup);
    char close = 0;
    if (i_ < s_.size() && s_[i_] == '~') {
      a.delim = Delimiter::None;
      ++i_;
      if (i_ >= s_.size() || s_[i_] != '(') {
        fail("no `(` after `G~`");
        return 0;
      }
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
      return sink_.add_atom(atom_of(Atom::AnyGroup));
    }
    ++i_;
    const int outer = role_;
    role_ = 0;
    const int inner = read_alt(close);
    role_ = outer;
    expect(close);
    if (error != nullptr) return 0;
    a.sub = emit_program(inner);
    return sink_.add_atom(a);
  }

  constexpr Atom word_atom(std::string_view w) {
    if (w[0] >= 'a' && w[0] <= 'z') {
      if (w == "ident") return atom_of(Atom::Ident);
      if (w == "lit") return atom_of(Atom::Lit);
      if (w == "leaf") return atom_of(Atom::AnyLeaf);
      if (w == "tt") return atom_of(Atom::Tt);
      if (w == "any") return atom_of(Atom::Any);
      fail("a name that is no kind, family or leaf class");
      return atom_of(Atom::Any);
    }
    constexpr std::pair<std::string_view, NodeFamily> kFamilies[] = {{"Expr", NodeFamily::Expr},
                                                                     {"Type", NodeFamily::Type},
                                                                     {"Pat", NodeFamily::Pat},
                                                                     {"Item", NodeFamily::Item},
                                                                     {"Stmt", NodeFamily::Stmt}};
    for (const auto& [name, family] : kFamilies) {
      if (w == name) {
        Atom a = atom_of(Atom::Family);
        a.family = family;
        return a;
      }
    }
    for (size_t k = 0; k < kNodeKindCount; ++k) {
      // (The length and the first letter first: most names differ there.)
      const std::string_view name = kKindNames[k];
      if (name.size() == w.size() && name[0] == w[0] && name == w) {
        Atom a = atom_of(Atom::Kind);
        a.kind = static_cast<NodeKind>(k);
        return a;
      }
    }
    fail("a name that is no kind, family or leaf class");
    return atom_of(Atom::Any);
  }

  constexpr void expect(char c) {
    if (!peek(c)) {
      fail("an unbalanced delimiter");
      return;
    }
    ++i_;
  }

  constexpr int punct_atom(char c) {
    Atom a = atom_of(Atom::Punct);
    a.ch = c;
    return sink_.add_atom(a);
  }

  constexpr int emit_program(int p) {
    Inst code[kCode] = {};
    int n = 0;
    emit(p, code, n);
    push(code, n, Inst{Inst::Match});
    if (error != nullptr) return -1;
    return sink_.add_program(code, n);
  }

  constexpr void push(Inst* code, int& n, Inst in) {
    if (n == kCode) {
      fail("a layout too long");
      return;
    }
    code[n++] = in;
  }

  constexpr void emit(int p, Inst* code, int& n) {
    const Pattern& pat = pool_[p];
    switch (pat.type) {
      case Pattern::One:
        push(code, n, Inst{Inst::Test, pat.atom, pat.role});
        break;
      case Pattern::Seq:
        for (int e = pat.first; e >= 0; e = edge_[e].next) emit(edge_[e].to, code, n);
        break;
      case Pattern::Alt: {
        // Each alternative but the last: a split to it or the next one, and
        // a jump from its end to the end of all.
        int jumps[kAlternatives] = {};
        int count = 0;
        if (pat.count > kAlternatives) fail("too many alternatives");
        for (int e = pat.first; e >= 0 && error == nullptr; e = edge_[e].next) {
          const bool last = edge_[e].next < 0;
          int split = -1;
          if (!last) {
            split = n;
            push(code, n, Inst{Inst::Split, split + 1, 0});
          }
          emit(edge_[e].to, code, n);
          if (!last) {
            jumps[count++] = n;
            push(code, n, Inst{Inst::Jmp});
            code[split].b = n;
          }
        }
        if (error != nullptr) return;
        for (int j = 0; j < count; ++j) code[jumps[j]].a = n;
        break;
      }
      case Pattern::Opt: {
        const int split = n;
        push(code, n, Inst{Inst::Split, split + 1, 0});
        emit(first_part(p), code, n);
        if (error != nullptr) return;
        code[split].b = n;
        break;
      }
      case Pattern::Star: {
        const int split = n;
        push(code, n, Inst{Inst::Split, split + 1, 0});
        emit(first_part(p), code, n);
        push(code, n, Inst{Inst::Jmp, split});
        if (error != nullptr) return;
        code[split].b = n;
        break;
      }
      case Pattern::Plus: {
        const int start = n;
        emit(first_part(p), code, n);
        push(code, n, Inst{Inst::Split, start, n + 1});
        break;
      }
    }
  }

  Sink& sink_;
  std::string_view s_;
  size_t i_ = 0;
  Pattern pool_[kPatterns];
  Edge edge_[kPatterns];
  int patterns_ = 0;
  int edges_ = 0;
  std::string_view roles_[kRoles] = {};
  int role_count_ = 0;
  int role_ = 0;  // the role of the children read now
};

// What is wrong with `text` as a layout, or null when nothing is.
constexpr const char* fault(std::string_view text) {
  Count sink;
  Reader<Count> r(sink, text);
  r.read_program();
  return r.error;
}

}  // namespace gulm::syntax::layout

// Fails the build when the layout of the kind `name` does not read.
#define GULM_CHECK_LAYOUT(name, family, text)                   \
  static_assert(::gulm::syntax::layout::fault(text) == nullptr, \
                "bad layout of " #name " in nodes.def: gulm::syntax::layout::fault says what is wrong");
