// Laying the viewer's output out as source text.
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/read/grammar.h"
#include "viewer.h"

namespace gulm::viewer {

namespace {

class Printer {
 public:
  explicit Printer(const TokenBuffer& toks) : t_(toks.tokens()) {}

  std::string run() {
    seq(0, t_.size(), /*block=*/true, /*depth=*/0);
    std::string out = std::move(out_);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out + "\n";
  }

 private:
  enum class Prev { None, Value, Keyword, Open, Prefix, Infix, Tight, Comma, Colon, ClosureOpen, Bang, Generic };

  // Token i starts a multi-character operator: its length in tokens.
  size_t op_len(size_t i, size_t end) const {
    static constexpr std::string_view ops[] = {
        "<<=", ">>=", "...", "..=", "::", "->", "=>", "==", "!=", "<=", ">=", "&&",
        "||",  "+=",  "-=",  "*=",  "/=", "%=", "^=", "&=", "|=", "<<", ">>", ".."};
    std::string run;
    for (size_t j = i; j < end && j < i + 3 && t_[j].is_punct(); ++j) {
      run += t_[j].ch;
      if (!t_[j].joint()) break;
    }
    for (auto op : ops) {
      if (run.size() >= op.size() && run.compare(0, op.size(), op) == 0) {
        // Inside generics `>>` and `>=` close the angle brackets one by one.
        if (op[0] == '>' && generic_depth_ > 0) return 1;
        // After an operand `<<` shifts; elsewhere `<` opens generics.
        if (op[0] == '<' && operand_start()) return 1;
        return op.size();
      }
    }
    return 1;
  }

  void newline() {
    while (!out_.empty() && out_.back() == ' ') out_.pop_back();
    if (out_.empty() || (line_start_ && out_.back() == '\n')) return;
    out_ += '\n';
    line_start_ = true;
  }
  void blank_line() {
    newline();
    if (out_.size() >= 2 && out_[out_.size() - 2] != '\n') out_ += '\n';
  }
  void put(std::string_view text, bool space) {
    if (line_start_) {
      out_.append(static_cast<size_t>(indent_) * 4, ' ');
      line_start_ = false;
    } else if (space && !glued_) {
      out_ += ' ';
    }
    glued_ = false;
    out_ += text;
  }

  // Is the token at i the start of an operand (so `&`, `*`, `-`, `!`, `|`
  // and `<` there are prefixes, closures or qualified paths)?
  bool operand_start() const { return prev_ != Prev::Value && prev_ != Prev::Generic; }

  // Whether the brace group opened at i fits on one line.
  bool inline_group(size_t i) const {
    const size_t close = t_[i].match;
    if (close == i + 1) return true;
    // A `use` tree's braces.
    if (i > 0 && t_[i - 1].is_punct(':')) return true;
    // One token fits whatever its width.
    if (i + 2 == close) return true;
    size_t width = 0;
    for (size_t j = i + 1; j < close; ++j) {
      const Token& tok = t_[j];
      if (tok.is_punct(';')) return false;
      if (tok.is_punct('#') && j + 1 < close && t_[j + 1].is_open(Delimiter::Bracket)) return false;
      if (tok.is_open(Delimiter::Brace) && !inline_group(j)) return false;
      width += tok.text.empty() ? 2 : tok.text.size() + 1;
    }
    return width <= 60;
  }

  // Where the tokens that one `seq` prints stand, and what it has seen.
  struct Place {
    size_t end;
    bool block;                 // directly in a block laid out on lines, or the file
    int depth;                  // groups around the run
    bool attr_pending = false;  // inside an outer attribute's brackets
    bool stmt_start = true;
    bool item_header = false;  // the statement so far declares an item
  };

  // Prints tokens [i, end). `block`: the tokens stand directly in a block,
  // a brace group laid out on lines, or the file.
  void seq(size_t i, size_t end, bool block, int depth) {
    Place r{end, block, depth};
    while (i < end) {
      const Token& tok = t_[i];
      if (tok.is_open()) {
        i = group(i, r);
      } else if (tok.is_close()) {  // unbalanced input; print it as it is
        put(tok.delim == Delimiter::Brace ? "}" : tok.delim == Delimiter::Bracket ? "]" : ")", false);
        ++i;
      } else if (tok.is_ident() || tok.is_literal()) {
        i = word(i, r);
      } else {
        i = punct(i, r);
      }
    }
  }

  // Prints the group opened at i; returns the index after it.
  size_t group(size_t i, Place& r) {
    const Token& tok = t_[i];
    const size_t close = tok.match;
    const Delimiter d = tok.delim;
    if (d == Delimiter::None) {
      seq(i + 1, close, r.block, r.depth);
      return close + 1;
    }
    const bool attr = d == Delimiter::Bracket && i > 0 &&
                      (t_[i - 1].is_punct('#') || (i > 1 && t_[i - 1].is_punct('!') && t_[i - 2].is_punct('#')));
    put(d == Delimiter::Parenthesis ? "(" : d == Delimiter::Brace ? "{" : "[", space_before_group(i, attr));
    const int saved_generic = generic_depth_;
    generic_depth_ = 0;
    // The body of an item is laid out on lines unless it is empty.
    if (d == Delimiter::Brace && ((r.item_header && close != i + 1) || !inline_group(i))) {
      r.item_header = false;
      ++indent_;
      newline();
      prev_ = Prev::None;
      seq(i + 1, close, /*block=*/true, r.depth + 1);
      --indent_;
      newline();
      put("}", false);
      generic_depth_ = saved_generic;
      prev_ = Prev::Value;
      end_block_line(close + 1, r.end, r.block, r.depth, r.stmt_start);
      return close + 1;
    }
    // `{ a, b }`, but `use a::{b, c}`.
    const bool inner_spaces = d == Delimiter::Brace && close != i + 1 && !(i > 0 && t_[i - 1].is_punct(':'));
    if (inner_spaces) out_ += ' ';
    prev_ = Prev::Open;
    seq(i + 1, close, false, r.depth + 1);
    put(d == Delimiter::Parenthesis ? ")" : d == Delimiter::Brace ? "}" : "]", inner_spaces);
    generic_depth_ = saved_generic;
    prev_ = Prev::Value;
    if (attr && r.block && r.attr_pending) {
      r.attr_pending = false;
      newline();
      prev_ = Prev::None;
      r.stmt_start = true;
    }
    if (d == Delimiter::Brace) {
      r.item_header = false;
      end_block_line(close + 1, r.end, r.block, r.depth, r.stmt_start);
    }
    return close + 1;
  }

  // Whether a blank goes before the opening delimiter at i (`attr`: the
  // brackets of an attribute).
  bool space_before_group(size_t i, bool attr) const {
    const Delimiter d = t_[i].delim;
    if (d == Delimiter::Brace) {
      return !(prev_ == Prev::None || prev_ == Prev::Open || (prev_ == Prev::Tight && t_[i - 1].is_punct(':')));
    }
    const bool call_like = prev_ == Prev::Value;
    return !(call_like || prev_ == Prev::Open || prev_ == Prev::Prefix || prev_ == Prev::Tight || prev_ == Prev::Bang ||
             prev_ == Prev::ClosureOpen || prev_ == Prev::None || attr || prev_ == Prev::Generic ||
             (prev_ == Prev::Keyword && (t_[i - 1].is_ident("fn") || t_[i - 1].is_ident("pub"))));
  }

  // Prints the identifier or literal at i; returns the index after it.
  size_t word(size_t i, Place& r) {
    const Token& tok = t_[i];
    const bool kw = tok.is_ident() && syntax::is_syntax_keyword(tok.text.view());
    bool space = !(prev_ == Prev::None || prev_ == Prev::Open || prev_ == Prev::Prefix || prev_ == Prev::Tight ||
                   prev_ == Prev::ClosureOpen || prev_ == Prev::Bang);
    put(tok.text, space);
    prev_ = kw && tok.text != "self" ? Prev::Keyword : Prev::Value;
    if (r.block && (tok.is_ident("fn") || tok.is_ident("struct") || tok.is_ident("enum") || tok.is_ident("trait") ||
                    tok.is_ident("impl") || tok.is_ident("union") || tok.is_ident("mod"))) {
      r.item_header = true;
    }
    r.stmt_start = false;
    return i + 1;
  }

  // Prints the punctuation at i: an attribute's `#`, a lifetime, or an
  // operator of one or more tokens. Returns the index after it.
  size_t punct(size_t i, Place& r) {
    const size_t end = r.end;
    const char ch = t_[i].ch;
    if (ch == '#' && r.block && r.stmt_start && i + 1 < end &&
        (t_[i + 1].is_open(Delimiter::Bracket) ||
         (t_[i + 1].is_punct('!') && i + 2 < end && t_[i + 2].is_open(Delimiter::Bracket)))) {
      put("#", prev_ != Prev::None);
      prev_ = Prev::Tight;
      r.attr_pending = true;
      return i + 1;
    }
    if (ch == '\'' && i + 1 < end && t_[i + 1].is_ident()) {  // a lifetime or label
      const bool space = !(prev_ == Prev::None || prev_ == Prev::Open || prev_ == Prev::Prefix || prev_ == Prev::Tight);
      put("'" + t_[i + 1].text, space);
      prev_ = Prev::Value;
      return i + 2;
    }
    // Punctuation joined in the tokens stays joined in the text.
    glued_ = i > 0 && t_[i - 1].is_punct() && t_[i - 1].joint();
    const size_t n = op_len(i, end);
    std::string op;
    for (size_t j = 0; j < n; ++j) op += t_[i + j].ch;
    r.stmt_start = false;
    if (!separator(op, i + n, r)) print_operator(op, i, i + n, end);
    return i + n;
  }

  // Prints `op` if it is `,` or `;`, which end a line in a block; `next` is
  // the index after it. Returns whether it was one.
  bool separator(const std::string& op, size_t next, Place& r) {
    if (op == ",") {
      put(",", false);
      if (r.block && generic_depth_ == 0 && closure_params_.empty()) {
        newline();
        prev_ = Prev::None;
        r.stmt_start = true;
      } else {
        prev_ = Prev::Comma;
      }
      return true;
    }
    if (op == ";") {
      put(";", false);
      r.item_header = false;
      if (r.block) {
        // Items of the file are set apart, except runs of `use`.
        if (r.depth == 0 && next < r.end && !t_[next].is_ident("use"))
          blank_line();
        else
          newline();
        prev_ = Prev::None;
        r.stmt_start = true;
      } else {
        prev_ = Prev::Comma;
      }
      return true;
    }
    return false;
  }

  // Prints the operator `op`, made of the tokens [at, next), other than `,`
  // and `;`, with the blanks around it that its place calls for.
  void print_operator(const std::string& op, size_t at, size_t next, size_t end) {
    const size_t i = next;
    const bool at_operand = operand_start();
    if (op == "." || op == "?" || op == ".." || op == "..." || op == "..=") {
      const bool range = op[0] == '.' && op != ".";
      put(op, range && at_operand && prev_ != Prev::None && prev_ != Prev::Open);
      prev_ = op == "?" ? Prev::Value : Prev::Tight;
      return;
    }
    if (op == "::") {
      const bool space =
          !(prev_ == Prev::Value || prev_ == Prev::Generic || prev_ == Prev::None || prev_ == Prev::Open ||
            prev_ == Prev::Prefix || prev_ == Prev::Tight || (prev_ == Prev::Keyword && (t_[i - 3].is_ident("crate"))));
      put("::", space);
      prev_ = Prev::Tight;
      return;
    }
    if (op == ":") {
      put(":", false);
      prev_ = Prev::Colon;
      return;
    }
    if (op == "!" && prev_ == Prev::Value && i < end && t_[i].is_open()) {  // a macro invocation
      put("!", false);
      prev_ = Prev::Bang;
      return;
    }
    if (op == "$") {
      put("$", prev_ != Prev::None && prev_ != Prev::Open);
      prev_ = Prev::Tight;
      return;
    }
    const bool declared = op == "<" && decl_generic_open(at);
    if (op == "<" && (declared || at_operand || uppercase_before())) {
      const bool space = !declared && at_operand && prev_ != Prev::None && prev_ != Prev::Open &&
                         prev_ != Prev::Prefix && prev_ != Prev::Tight;
      put("<", space);
      ++generic_depth_;
      prev_ = Prev::Open;
      return;
    }
    if (op == ">" && generic_depth_ > 0) {
      put(">", false);
      --generic_depth_;
      prev_ = Prev::Generic;
      return;
    }
    if ((op == "|" || op == "||") && at_operand) {  // a closure's parameters
      put(op, prev_ != Prev::None && prev_ != Prev::Open);
      if (op == "|") {
        closure_params_.push_back(generic_depth_);
        prev_ = Prev::ClosureOpen;
      } else {
        prev_ = Prev::Infix;
      }
      return;
    }
    if (op == "|" && !closure_params_.empty()) {
      closure_params_.pop_back();
      put("|", false);
      prev_ = Prev::Infix;
      return;
    }
    const bool prefix = at_operand && (op == "&" || op == "&&" || op == "*" || op == "-" || op == "!");
    if (prefix) {
      put(op, !(prev_ == Prev::None || prev_ == Prev::Open || prev_ == Prev::Prefix || prev_ == Prev::Tight ||
                prev_ == Prev::ClosureOpen));
      prev_ = Prev::Prefix;
      return;
    }
    put(op, prev_ != Prev::None && prev_ != Prev::Open);
    prev_ = Prev::Infix;
  }

  // After a brace group that stands in a block: the group ends its line
  // unless punctuation that goes on with it (`,`, `;`, `.`, `=>` …, but not
  // the `#` of an attribute), `else`, `as` or the end of the block follows.
  void end_block_line(size_t i, size_t end, bool block, int depth, bool& stmt_start) {
    if (!block || i >= end) return;
    const Token& next = t_[i];
    if ((next.is_punct() && !next.is_punct('#')) || next.is_ident("else") || next.is_ident("as") || next.is_close())
      return;
    if (depth == 0)
      blank_line();
    else
      newline();
    prev_ = Prev::None;
    stmt_start = true;
  }

  // The `<` at `at` opens the generics of a declaration: `impl<`, `for<`,
  // `fn name<`, `struct Name<` …
  bool decl_generic_open(size_t at) const {
    if (at == 0) return false;
    const Token& before = t_[at - 1];
    if (before.is_ident("impl") || before.is_ident("for")) return true;
    if (at < 2 || !before.is_ident()) return false;
    const Token& kw = t_[at - 2];
    return kw.is_ident("fn") || kw.is_ident("struct") || kw.is_ident("enum") || kw.is_ident("trait") ||
           kw.is_ident("type") || kw.is_ident("union");
  }
  // `<` after a name that starts with a capital letter (`Result<`).
  bool uppercase_before() const {
    if (prev_ != Prev::Value) return false;
    size_t j = out_.size();
    while (j > 0 && (std::isalnum(static_cast<unsigned char>(out_[j - 1])) || out_[j - 1] == '_')) --j;
    if (j >= out_.size() || !std::isupper(static_cast<unsigned char>(out_[j]))) return false;
    // `Result<`, but not `MAX_DEPTH <`.
    for (size_t k = j; k < out_.size(); ++k)
      if (std::islower(static_cast<unsigned char>(out_[k]))) return true;
    return false;
  }

  const std::vector<Token>& t_;
  std::string out_;
  int indent_ = 0;
  bool line_start_ = true;
  Prev prev_ = Prev::None;
  int generic_depth_ = 0;
  bool glued_ = false;
  std::vector<int> closure_params_;
};

}  // namespace

std::string layout(const TokenBuffer& toks) { return Printer(toks).run(); }

}  // namespace gulm::viewer
