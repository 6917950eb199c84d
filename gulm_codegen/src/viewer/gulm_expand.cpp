// gulm-expand: shows what the compiler receives from `#[parser]` and
// `switch!` in a Rust source file.
//
//   gulm-expand [--fmt] FILE     (FILE `-` reads standard input)
//
// The file is lexed and read as a Rust file. Every item that carries a
// `#[parser]`, `#[parser(…)]` or `#[gulm::parser(…)]` attribute, at any depth
// (modules, impl and trait blocks, function bodies), is handed to the
// attribute's entry point exactly as the compiler hands it over: the
// attribute's argument tokens, and the item's tokens without that
// attribute. Inside each expansion, every `switch!` invocation that carries
// a context prefix is expanded in turn by the `switch` entry point, and so
// are the invocations inside that expansion, which is the order in which
// the compiler expands them. The rest of the file is printed from its tokens
// (comments are gone; doc comments print as `#[doc = …]` attributes).
//
// The result goes to standard output as Rust text, laid out by a small
// printer; with `--fmt` it is piped through rustfmt (`RUSTFMT`, else
// `rustfmt`) when that succeeds. Errors go to standard error the way rustc
// shows them, `error: MESSAGE` and ` --> FILE:LINE:COLUMN`: lexer and syntax
// errors of the file, every `compile_error!` invocation in the output (which
// is how the macros report problems), and panics of the code generator. The
// exit status is 1 when there was an error, 2 for a bad command line or an
// unreadable file, 0 otherwise.

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "expand/entry.h"
#include "expand/parser_attribute.h"
#include "syntax/grammar.h"
#include "syntax/lexer.h"
#include "syntax/node.h"
#include "syntax/quote.h"
#include "syntax/stream.h"
#include "syntax/token.h"
#include "syntax/views.h"
#include "syntax/visit.h"

namespace {

using gulm::syntax::Delimiter;
using gulm::syntax::Node;
using gulm::syntax::NodeKind;
using gulm::syntax::SourceMap;
using gulm::syntax::Span;
using gulm::syntax::Token;
using gulm::syntax::TokenBuffer;
using gulm::syntax::TokenKind;

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------

struct Report {
  std::string message;
  Span span;                 // where rustc would point
  std::vector<std::string> help;  // `= help: …` lines
};

std::string location(const SourceMap& map, Span span) {
  const auto loc = map.loc(Span{span.id & ~Span::kExpansionBit});
  return std::to_string(loc.line) + ":" + std::to_string(loc.col);
}

// One error as rustc renders it, without the source excerpt: continuation
// lines of the message indented under its first line, and escape characters
// shown as U+241B, as rustc shows them.
std::string render(const Report& r, const SourceMap& map, const std::string& file) {
  std::string text;
  for (char c : r.message) {
    if (c == '\x1b') {
      text += "\u241b";
    } else {
      text += c;
      if (c == '\n') text += "       ";
    }
  }
  std::string out = "error: " + text + "\n";
  const auto loc = map.loc(Span{r.span.id & ~Span::kExpansionBit});
  if (loc.line != 0) out += " --> " + file + ":" + location(map, r.span) + "\n";
  for (const auto& h : r.help) out += "  = help: " + h + "\n";
  return out;
}

// The value of a Rust string literal (`"…"` with escapes, or raw `r#"…"#`),
// or nothing when `lit` is not one.
std::optional<std::string> string_value(std::string_view lit) {
  if (!lit.empty() && lit[0] == 'r') {
    size_t hashes = 1;
    while (hashes < lit.size() && lit[hashes] == '#') ++hashes;
    hashes -= 1;
    if (lit.size() < 3 + 2 * hashes || lit[1 + hashes] != '"') return std::nullopt;
    return std::string(lit.substr(2 + hashes, lit.size() - 3 - 2 * hashes));
  }
  if (lit.size() < 2 || lit.front() != '"' || lit.back() != '"') return std::nullopt;
  std::string out;
  for (size_t i = 1; i + 1 < lit.size(); ++i) {
    char c = lit[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i + 1 > lit.size()) return std::nullopt;
    switch (lit[i]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '0': out += '\0'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case '\'': out += '\''; break;
      case 'x': {
        if (i + 3 > lit.size()) return std::nullopt;
        out += static_cast<char>(std::stoi(std::string(lit.substr(i + 1, 2)), nullptr, 16));
        i += 2;
        break;
      }
      case 'u': {
        const size_t close = lit.find('}', i);
        if (close == std::string_view::npos || lit[i + 1] != '{') return std::nullopt;
        std::string hex;
        for (char h : lit.substr(i + 2, close - i - 2))
          if (h != '_') hex += h;
        const unsigned long cp = std::stoul(hex, nullptr, 16);
        if (cp < 0x80) {
          out += static_cast<char>(cp);
        } else if (cp < 0x800) {
          out += static_cast<char>(0xC0 | (cp >> 6));
          out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
          out += static_cast<char>(0xE0 | (cp >> 12));
          out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
          out += static_cast<char>(0xF0 | (cp >> 18));
          out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
          out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        i = close;
        break;
      }
      case '\n':  // a line continuation skips the following whitespace
        while (i + 2 < lit.size() && (lit[i + 1] == ' ' || lit[i + 1] == '\t' || lit[i + 1] == '\n' ||
                                      lit[i + 1] == '\r'))
          ++i;
        break;
      default: return std::nullopt;
    }
  }
  return out;
}

// Every `compile_error!` invocation in `toks` whose argument is one string
// literal (`::core::compile_error!`, `core::…`, `std::…` or bare), in order,
// at the span of the invocation's first token.
void find_compile_errors(const TokenBuffer& toks, std::vector<Report>& out) {
  const auto& t = toks.tokens();
  for (size_t i = 0; i + 3 < t.size(); ++i) {
    if (!t[i].is_ident("compile_error") || !t[i + 1].is_punct('!') || !t[i + 2].is_open()) continue;
    const Token& open = t[i + 2];
    if (open.match != i + 4 || !t[i + 3].is_literal()) continue;
    auto message = string_value(t[i + 3].text);
    if (!message) continue;
    size_t first = i;
    // `core ::` / `std ::`, then an optional leading `::`.
    if (first >= 3 && t[first - 1].is_punct(':') && t[first - 2].is_punct(':') &&
        (t[first - 3].is_ident("core") || t[first - 3].is_ident("std"))) {
      first -= 3;
      if (first >= 2 && t[first - 1].is_punct(':') && t[first - 2].is_punct(':') && t[first - 2].joint())
        first -= 2;
    }
    out.push_back({std::move(*message), t[first].span, {}});
  }
}

// ---------------------------------------------------------------------------
// Expansion
// ---------------------------------------------------------------------------

// A token sequence kept as an unparsed node of leaves and groups.
Node tokens_node(const TokenBuffer& buf) {
  Node root(NodeKind::Tokens);
  std::vector<Node*> stack{&root};
  for (const Token& t : buf.tokens()) {
    if (t.is_open()) {
      Node g(NodeKind::Group);
      g.tok = t;
      stack.push_back(&stack.back()->kids.emplace_back(std::move(g)));
    } else if (t.is_close()) {
      if (stack.size() > 1) stack.pop_back();
    } else {
      stack.back()->push(t);
    }
  }
  return root;
}

TokenBuffer print_kids(const Node& n) {
  TokenBuffer out;
  for (const Node& k : n.kids) gulm::syntax::print(k, out);
  return out;
}

// The compiler gives the tokens that a macro makes without a span of the
// user's the span of the invocation; here the call site is span 0 for every
// invocation, so each expansion's call-site tokens are moved to its
// invocation before they are looked at again.
void place_call_site(TokenBuffer& buf, Span invocation) {
  auto fix = [&](Span& s) {
    if ((s.id & ~Span::kExpansionBit) == 0) s.id = invocation.id | (s.id & Span::kExpansionBit);
  };
  for (Token& t : buf.tokens_mut()) {
    fix(t.span);
    fix(t.span_open);
    fix(t.span_close);
  }
}

// For an outer attribute naming the `parser` macro: its argument tokens
// (empty for `#[parser]`). Nothing for any other attribute.
std::optional<TokenBuffer> parser_attr_args(const Node& attr) {
  const Node* meta = gulm::codegen::parser_attribute_meta(attr);
  if (!meta) return std::nullopt;
  if (const auto list = gulm::syntax::MetaList<const Node>::cast(*meta)) return print_kids(list->args());
  return TokenBuffer{};
}

bool is_primary(NodeKind k) {
  switch (k) {
    case NodeKind::ExprParen: case NodeKind::ExprTuple: case NodeKind::ExprArray: case NodeKind::ExprRepeat:
    case NodeKind::ExprPath: case NodeKind::ExprLit: case NodeKind::ExprCall: case NodeKind::ExprMethodCall:
    case NodeKind::ExprField: case NodeKind::ExprIndex: case NodeKind::ExprMacro: case NodeKind::ExprTry:
    case NodeKind::ExprAwait: case NodeKind::ExprStruct:
      return true;
    default:
      return false;
  }
}

// Expression kinds whose operands bind tighter than the expression itself:
// a `switch!` expansion standing there is printed in parentheses, since the
// compiler treats an expansion as one operand whatever it holds.
bool binds_operands(NodeKind k) {
  switch (k) {
    case NodeKind::ExprBinary: case NodeKind::ExprUnary: case NodeKind::ExprReference: case NodeKind::ExprCast:
    case NodeKind::ExprRange: case NodeKind::ExprMethodCall: case NodeKind::ExprField: case NodeKind::ExprIndex:
    case NodeKind::ExprTry: case NodeKind::ExprAwait: case NodeKind::ExprCall:
      return true;
    default:
      return false;
  }
}

class Expander : public gulm::syntax::VisitMut {
 public:
  explicit Expander(std::vector<Report>& errors) : errors_(errors) {}

  void visit_item(Node& n) override {
    for (const Node& attr : gulm::syntax::attrs_of(std::as_const(n))) {
      auto args = parser_attr_args(attr);
      if (!args) continue;
      const Span invocation = gulm::syntax::node_span(attr);
      Node item = n;
      item.kids.erase(item.kids.begin() + (&attr - n.kids.begin()));
      TokenBuffer out;
      try {
        out = gulm::codegen::parser_entry(*args, gulm::syntax::print(item));
      } catch (const gulm::codegen::Panic& p) {
        errors_.push_back({"custom attribute panicked", invocation, {std::string("message: ") + p.what()}});
        visit_children(n);
        return;
      } catch (const std::exception& e) {
        out = internal_error(invocation, e.what());
      }
      place_call_site(out, invocation);
      n = reparse(out, /*as_expr=*/false);
      visit(n);
      return;
    }
    visit_children(n);
  }

  void visit_macro(Node& n) override {
    const gulm::syntax::Macro mac(std::as_const(n));
    if (mac.last_segment() != "switch") return;
    const Node& body = mac.body();
    const Node* first = gulm::syntax::first_child(body);
    if (first == nullptr || !first->is_group(Delimiter::Bracket)) return;
    const Span invocation = gulm::syntax::node_span(n);
    TokenBuffer out;
    try {
      out = gulm::codegen::switch_entry(print_kids(body));
    } catch (const gulm::codegen::Panic& p) {
      errors_.push_back({"proc macro panicked", invocation, {std::string("message: ") + p.what()}});
      return;
    } catch (const std::exception& e) {
      out = internal_error(invocation, e.what(), /*expr=*/true);
    }
    place_call_site(out, invocation);
    n = reparse(out, /*as_expr=*/true);
    visit(n);
  }

  void visit_expr(Node& n) override {
    gulm::syntax::VisitMut::visit_expr(n);
    if (!binds_operands(n.kind)) return;
    for (Node& k : n.kids) {
      if (k.kind != NodeKind::ExprMacro || k.kids.empty()) continue;
      Node& inner = *gulm::syntax::ExprMacro(k).mac();
      if (inner.kind == NodeKind::Macro || inner.kind == NodeKind::Tokens || is_primary(inner.kind)) continue;
      // An expanded switch in operand position.
      Node group = Node::group(Delimiter::Parenthesis);
      group.push(std::move(inner));
      Node paren(NodeKind::ExprParen);
      paren.push(std::move(group));
      inner = std::move(paren);
    }
  }

 private:
  static TokenBuffer internal_error(Span at, const std::string& what, bool expr = false) {
    TokenBuffer t;
    if (expr) t.open_group(Delimiter::Brace, at, at, at);
    t.push(Token::punct(':', gulm::syntax::Spacing::Joint, at));
    t.push(Token::punct(':', gulm::syntax::Spacing::Alone, at));
    t.push(Token::ident("core", at));
    t.push(Token::punct(':', gulm::syntax::Spacing::Joint, at));
    t.push(Token::punct(':', gulm::syntax::Spacing::Alone, at));
    t.push(Token::ident("compile_error", at));
    t.push(Token::punct('!', gulm::syntax::Spacing::Alone, at));
    const size_t g = t.open_group(Delimiter::Brace, at, at, at);
    t.push(Token::literal(gulm::syntax::escape_str_literal("internal error in gulm_codegen: " + what), at));
    t.close_group(g);
    if (expr) {
      t.push(Token::punct(';', gulm::syntax::Spacing::Alone, at));
      t.close_group(0);
    }
    return t;
  }

  // An expansion read back as items (an attribute's) or as one expression
  // (a switch's), so that the macros inside it can be found; tokens that do
  // not read back are kept as they are, and reported, as the compiler would.
  Node reparse(const TokenBuffer& out, bool as_expr) {
    auto parsed = as_expr ? gulm::syntax::parse_expr_all(out) : gulm::syntax::parse_file_all(out);
    if (parsed.ok()) return std::move(parsed).value();
    errors_.push_back({"the expansion does not read back: " + parsed.error().message(), parsed.error().span(), {}});
    return tokens_node(out);
  }

  std::vector<Report>& errors_;
};

// ---------------------------------------------------------------------------
// Printing
// ---------------------------------------------------------------------------

// Source text from tokens: one statement per line, blocks indented, and
// blanks where rustfmt would put them in the common cases.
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
    static constexpr std::string_view ops[] = {"<<=", ">>=", "...", "..=", "::", "->", "=>", "==", "!=", "<=",
                                               ">=",  "&&",  "||",  "+=",  "-=", "*=", "/=", "%=", "^=", "&=",
                                               "|=",  "<<",  ">>",  ".."};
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
  bool operand_start() const {
    return prev_ != Prev::Value && prev_ != Prev::Generic;
  }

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

  // Prints tokens [i, end). `block`: the tokens stand directly in a block,
  // a brace group laid out on lines, or the file.
  void seq(size_t i, size_t end, bool block, int depth) {
    bool attr_pending = false;  // inside an outer attribute's brackets
    bool stmt_start = true;
    bool item_header = false;   // the statement so far declares an item
    while (i < end) {
      const Token& tok = t_[i];
      if (tok.is_open()) {
        const size_t close = tok.match;
        const Delimiter d = tok.delim;
        if (d == Delimiter::None) {
          seq(i + 1, close, block, depth);
          i = close + 1;
          continue;
        }
        const bool attr = d == Delimiter::Bracket && i > 0 &&
                          (t_[i - 1].is_punct('#') || (i > 1 && t_[i - 1].is_punct('!') && t_[i - 2].is_punct('#')));
        const bool call_like = prev_ == Prev::Value && d != Delimiter::Brace;
        bool space;
        if (d == Delimiter::Brace) {
          space = !(prev_ == Prev::None || prev_ == Prev::Open || (prev_ == Prev::Tight && t_[i - 1].is_punct(':')));
        } else {
          space = !(call_like || prev_ == Prev::Open || prev_ == Prev::Prefix || prev_ == Prev::Tight ||
                    prev_ == Prev::Bang || prev_ == Prev::ClosureOpen || prev_ == Prev::None || attr ||
                    prev_ == Prev::Generic ||
                    (prev_ == Prev::Keyword && (t_[i - 1].is_ident("fn") || t_[i - 1].is_ident("pub"))));
        }
        const char* o = d == Delimiter::Parenthesis ? "(" : d == Delimiter::Brace ? "{" : "[";
        const char* c = d == Delimiter::Parenthesis ? ")" : d == Delimiter::Brace ? "}" : "]";
        put(o, space);
        const int saved_generic = generic_depth_;
        generic_depth_ = 0;
        // The body of an item is laid out on lines unless it is empty.
        if (d == Delimiter::Brace && ((item_header && close != i + 1) || !inline_group(i))) {
          item_header = false;
          ++indent_;
          newline();
          prev_ = Prev::None;
          seq(i + 1, close, /*block=*/true, depth + 1);
          --indent_;
          newline();
          put(c, false);
          generic_depth_ = saved_generic;
          prev_ = Prev::Value;
          i = close + 1;
          end_block_line(i, end, block, depth, stmt_start);
          continue;
        }
        // `{ a, b }`, but `use a::{b, c}`.
        const bool inner_spaces = d == Delimiter::Brace && close != i + 1 && !(i > 0 && t_[i - 1].is_punct(':'));
        if (inner_spaces) out_ += ' ';
        prev_ = Prev::Open;
        seq(i + 1, close, false, depth + 1);
        put(c, inner_spaces);
        generic_depth_ = saved_generic;
        prev_ = Prev::Value;
        i = close + 1;
        if (attr && block && attr_pending) {
          attr_pending = false;
          newline();
          prev_ = Prev::None;
          stmt_start = true;
        }
        if (d == Delimiter::Brace) {
          item_header = false;
          end_block_line(i, end, block, depth, stmt_start);
        }
        continue;
      }
      if (tok.is_close()) {  // unbalanced input; print it as it is
        put(tok.delim == Delimiter::Brace ? "}" : tok.delim == Delimiter::Bracket ? "]" : ")", false);
        ++i;
        continue;
      }
      if (tok.is_ident() || tok.is_literal()) {
        const bool kw = tok.is_ident() && gulm::syntax::is_syntax_keyword(tok.text.view());
        bool space = !(prev_ == Prev::None || prev_ == Prev::Open || prev_ == Prev::Prefix ||
                       prev_ == Prev::Tight || prev_ == Prev::ClosureOpen || prev_ == Prev::Bang);
        put(tok.text, space);
        prev_ = kw && tok.text != "self" ? Prev::Keyword : Prev::Value;
        if (block && (tok.is_ident("fn") || tok.is_ident("struct") || tok.is_ident("enum") || tok.is_ident("trait") ||
                      tok.is_ident("impl") || tok.is_ident("union") || tok.is_ident("mod"))) {
          item_header = true;
        }
        ++i;
        stmt_start = false;
        continue;
      }
      // Punctuation.
      const char ch = tok.ch;
      if (ch == '#' && block && stmt_start && i + 1 < end &&
          (t_[i + 1].is_open(Delimiter::Bracket) ||
           (t_[i + 1].is_punct('!') && i + 2 < end && t_[i + 2].is_open(Delimiter::Bracket)))) {
        put("#", prev_ != Prev::None);
        prev_ = Prev::Tight;
        attr_pending = true;
        ++i;
        continue;
      }
      if (ch == '\'' && i + 1 < end && t_[i + 1].is_ident()) {  // a lifetime or label
        const bool space = !(prev_ == Prev::None || prev_ == Prev::Open || prev_ == Prev::Prefix ||
                             prev_ == Prev::Tight);
        put("'" + t_[i + 1].text, space);
        prev_ = Prev::Value;
        i += 2;
        continue;
      }
      // Punctuation joined in the tokens stays joined in the text.
      glued_ = i > 0 && t_[i - 1].is_punct() && t_[i - 1].joint();
      const size_t n = op_len(i, end);
      const size_t at = i;
      std::string op;
      for (size_t j = 0; j < n; ++j) op += t_[i + j].ch;
      i += n;
      stmt_start = false;
      const bool at_operand = operand_start();
      if (op == ",") {
        put(",", false);
        if (block && generic_depth_ == 0 && closure_params_.empty()) {
          newline();
          prev_ = Prev::None;
          stmt_start = true;
        } else {
          prev_ = Prev::Comma;
        }
        continue;
      }
      if (op == ";") {
        put(";", false);
        item_header = false;
        if (block) {
          // Items of the file are set apart, except runs of `use`.
          if (depth == 0 && i < end && !t_[i].is_ident("use")) blank_line(); else newline();
          prev_ = Prev::None;
          stmt_start = true;
        } else {
          prev_ = Prev::Comma;
        }
        continue;
      }
      if (op == "." || op == "?" || op == ".." || op == "..." || op == "..=") {
        const bool range = op[0] == '.' && op != ".";
        put(op, range && at_operand && prev_ != Prev::None && prev_ != Prev::Open);
        prev_ = op == "?" ? Prev::Value : Prev::Tight;
        continue;
      }
      if (op == "::") {
        const bool space = !(prev_ == Prev::Value || prev_ == Prev::Generic || prev_ == Prev::None ||
                             prev_ == Prev::Open || prev_ == Prev::Prefix || prev_ == Prev::Tight ||
                             (prev_ == Prev::Keyword && (t_[i - 3].is_ident("crate"))));
        put("::", space);
        prev_ = Prev::Tight;
        continue;
      }
      if (op == ":") {
        put(":", false);
        prev_ = Prev::Colon;
        continue;
      }
      if (op == "!" && prev_ == Prev::Value && i < end && t_[i].is_open()) {  // a macro invocation
        put("!", false);
        prev_ = Prev::Bang;
        continue;
      }
      if (op == "$") {
        put("$", prev_ != Prev::None && prev_ != Prev::Open);
        prev_ = Prev::Tight;
        continue;
      }
      const bool declared = op == "<" && decl_generic_open(at);
      if (op == "<" && (declared || at_operand || uppercase_before())) {
        const bool space = !declared && at_operand && prev_ != Prev::None && prev_ != Prev::Open &&
                           prev_ != Prev::Prefix && prev_ != Prev::Tight;
        put("<", space);
        ++generic_depth_;
        prev_ = Prev::Open;
        continue;
      }
      if (op == ">" && generic_depth_ > 0) {
        put(">", false);
        --generic_depth_;
        prev_ = Prev::Generic;
        continue;
      }
      if ((op == "|" || op == "||") && at_operand) {  // a closure's parameters
        put(op, prev_ != Prev::None && prev_ != Prev::Open);
        if (op == "|") {
          closure_params_.push_back(generic_depth_);
          prev_ = Prev::ClosureOpen;
        } else {
          prev_ = Prev::Infix;
        }
        continue;
      }
      if (op == "|" && !closure_params_.empty()) {
        closure_params_.pop_back();
        put("|", false);
        prev_ = Prev::Infix;
        continue;
      }
      const bool prefix = at_operand && (op == "&" || op == "&&" || op == "*" || op == "-" || op == "!");
      if (prefix) {
        put(op, !(prev_ == Prev::None || prev_ == Prev::Open || prev_ == Prev::Prefix || prev_ == Prev::Tight ||
                  prev_ == Prev::ClosureOpen));
        prev_ = Prev::Prefix;
        continue;
      }
      put(op, prev_ != Prev::None && prev_ != Prev::Open);
      prev_ = Prev::Infix;
    }
  }

  // After a brace group that stands in a block: the group ends its line
  // unless punctuation that goes on with it (`,`, `;`, `.`, `=>` …, but not
  // the `#` of an attribute), `else`, `as` or the end of the block follows.
  void end_block_line(size_t i, size_t end, bool block, int depth, bool& stmt_start) {
    if (!block || i >= end) return;
    const Token& next = t_[i];
    if ((next.is_punct() && !next.is_punct('#')) || next.is_ident("else") || next.is_ident("as") || next.is_close())
      return;
    if (depth == 0) blank_line(); else newline();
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

// rustfmt's layout of `text`, or nothing when it is not available or fails.
std::optional<std::string> rustfmt(const std::string& text) {
  const char* env = std::getenv("RUSTFMT");
  const std::string tool = env && *env ? env : "rustfmt";
  char in_path[] = "/tmp/gulm_expand_in_XXXXXX";
  char out_path[] = "/tmp/gulm_expand_out_XXXXXX";
  const int in_fd = mkstemp(in_path);
  const int out_fd = mkstemp(out_path);
  std::optional<std::string> result;
  if (in_fd >= 0 && out_fd >= 0) {
    close(out_fd);
    const bool written = write(in_fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(in_fd);
    const std::string cmd = "'" + tool + "' --edition 2021 --emit stdout --quiet < '" + in_path + "' > '" +
                            out_path + "' 2>/dev/null";
    if (written && std::system(cmd.c_str()) == 0) {
      std::ifstream f(out_path, std::ios::binary);
      std::string formatted((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      if (!formatted.empty()) result = std::move(formatted);
    }
  } else if (in_fd >= 0) {
    close(in_fd);
  }
  if (in_fd >= 0) unlink(in_path);
  if (out_fd >= 0) unlink(out_path);
  return result;
}

int usage(std::ostream& out = std::cerr) {
  out << "usage: gulm-expand [--fmt] FILE\n"
               "Prints FILE (`-` for standard input) with its #[parser] functions and their\n"
               "switch! invocations expanded as the compiler expands them; errors go to\n"
               "standard error. --fmt lays the output out with rustfmt.\n";
  return 2;
}

}  // namespace

namespace {

int run_viewer(int argc, char** argv) {
  bool fmt = false;
  std::optional<std::string> path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--fmt") {
      fmt = true;
    } else if (a == "-h" || a == "--help") {
      usage(std::cout);
      return 0;
    } else if ((a.size() > 1 && a[0] == '-') || path) {
      return usage();
    } else {
      path = std::string(a);
    }
  }
  if (!path) return usage();

  std::string src;
  std::string file = *path;
  if (*path == "-") {
    file = "<stdin>";
    src.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream f(*path, std::ios::binary);
    if (!f) {
      std::cerr << "gulm-expand: cannot read " << *path << "\n";
      return 2;
    }
    src.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  SourceMap map;
  std::vector<Report> errors;
  auto lexed = gulm::syntax::lex(src, map);
  if (!lexed.ok()) {
    // The lexer's messages start with the place they name.
    std::string message = lexed.error().message();
    const std::string at = map.at(lexed.error().span()) + ": ";
    if (message.compare(0, at.size(), at) == 0) message.erase(0, at.size());
    std::cerr << render({message, lexed.error().span(), {}}, map, file);
    return 1;
  }
  auto parsed = gulm::syntax::parse_file_all(lexed.value());
  if (!parsed.ok()) {
    std::cerr << render({parsed.error().message(), parsed.error().span(), {}}, map, file);
    return 1;
  }
  Node root = std::move(parsed).value();
  Expander(errors).visit(root);
  const TokenBuffer out = gulm::syntax::print(root);
  find_compile_errors(out, errors);

  std::string text = Printer(out).run();
  if (fmt) {
    if (auto formatted = rustfmt(text)) {
      text = std::move(*formatted);
    } else {
      std::cerr << "gulm-expand: rustfmt failed; printing the output unformatted\n";
    }
  }
  std::cout << text;
  std::cout.flush();
  bool first = true;
  for (const Report& r : errors) {
    if (!first) std::cerr << "\n";
    first = false;
    std::cerr << render(r, map, file);
  }
  return errors.empty() ? 0 : 1;
}

}  // namespace

// The expansions run on a thread with the stack that the plug-in's entry
// gives a deeply nested input, so that the viewer reads what the compiler
// expands (the readers' bound follows the stack they run on).
int main(int argc, char** argv) {
  struct Run {
    int argc;
    char** argv;
    int status;
  } run{argc, argv, 2};
  auto body = [](void* p) -> void* {
    Run& r = *static_cast<Run*>(p);
    r.status = run_viewer(r.argc, r.argv);
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_t thread;
  const size_t stack = size_t(gulm::syntax::kMaxDepth) * gulm::syntax::kStackPerLevel + (8u << 20);
  if (pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, stack) == 0 &&
      pthread_create(&thread, &attr, body, &run) == 0 && pthread_join(thread, nullptr) == 0) {
    return run.status;
  }
  return run_viewer(argc, argv);
}
