#include "switch.h"

#include <string>
#include <utility>

#include "../syntax/read/grammar.h"
#include "../syntax/views/views.h"

namespace gulm::macro_input {

using syntax::Delimiter;
using syntax::Node;
using syntax::NodeKind;
using syntax::ParseStream;
using syntax::Result;
using syntax::Span;
using syntax::Token;
using syntax::TokenBuffer;
using syntax::Unit;

// Reads `,`, `;`, `=>` or `@`; the leaves are not kept.
static Result<Unit> skip_op(ParseStream& s, std::string_view op) {
  Node sink(NodeKind::Tokens);
  return s.expect_op(op, sink);
}

// Reads `op` into a token of its own (single-character operators only).
static Result<Token> take_op(ParseStream& s, std::string_view op) {
  Node sink(NodeKind::Tokens);
  GULM_TRY(s.expect_op(op, sink));
  return syntax::sole_token(sink);
}

// --- Attributes on arms --------------------------------------------------------

// Whether `attr` is an outer `#[doc = …]`, the form in which a `///` comment
// reaches the macro.
static bool is_doc_comment(const Node& attr) {
  if (attr.kind != NodeKind::Attr) return false;
  const syntax::Attr a(attr);
  if (a.inner()) return false;
  const Node* meta = syntax::attr_meta(a);
  if (meta == nullptr || meta->kind != NodeKind::MetaNameValue) return false;
  const Node& path_node = *syntax::meta_path(*meta);
  if (path_node.kind != NodeKind::Path) return false;
  const syntax::Path path(path_node);
  if (syntax::is_global(path)) return false;
  const auto segs = path.segments();
  if (segs.size() != 1) return false;
  const syntax::PathSegment seg(*segs.front());
  return seg.name().text == "doc" && syntax::segment_args(seg) == nullptr;
}

// The name of a one-segment attribute path (`cfg` of `#[cfg(x)]`), or "".
static std::string_view attr_name(const Node& attr) {
  const Node* meta = attr.kind == NodeKind::Attr ? syntax::attr_meta(syntax::Attr(attr)) : nullptr;
  if (meta == nullptr) return {};
  const Node& path_node = *syntax::meta_path(*meta);
  if (path_node.kind != NodeKind::Path) return {};
  const syntax::Path path(path_node);
  if (syntax::is_global(path) || path.segments().size() != 1) return {};
  return syntax::PathSegment(*path.segments().front()).name().text.view();
}

// The error for an attribute on an arm or a call pattern, at its `#`.
//
// A `#[cfg]` cannot be honoured: the macro does not know which options the
// crate is compiled with, the compiler does not evaluate `cfg` inside a
// macro's input, and the `if` chain has no place where a `#[cfg]` could drop
// both the attempt and the arm (attributes on expressions are not stable,
// and no branch of an `if` can carry one). Dropping or keeping the arm
// regardless would compile code that the user switched off, or leave out
// code that is switched on.
static Diagnostic arm_attribute_error(Span at, std::string_view name) {
  if (name == "cfg" || name == "cfg_attr") {
    Diagnostic d = Diagnostic::error(at, "`" + std::string(name) + "` is not supported on `switch!` arms");
    d.help("put the `#[cfg]` on the statement or item that holds the `switch!`");
    return d;
  }
  return Diagnostic::error(at, "attributes are not supported on `switch!` arms",
                           "doc comments are accepted, and ignored");
}

// Whether the stream stands at an attribute: `#` before `!` or `[ … ]`.
static bool peek_attribute(const ParseStream& s) {
  return s.peek_punct('#') && (s.peek_punct('!', 1) || s.peek_group(Delimiter::Bracket, 1));
}

// Reads the attributes in front of an arm. Doc comments are dropped, as the
// comments they are; any other attribute is refused at its `#`.
static DResult<Unit> skip_arm_attributes(ParseStream& s) {
  while (peek_attribute(s)) {
    const Span at = s.span();
    if (s.peek_punct('!', 1)) return arm_attribute_error(at, "");
    Result<syntax::NodeList> attrs = syntax::parse_outer_attrs(s);
    if (!attrs.ok()) return std::move(attrs).error();
    for (const Node& attr : attrs.value()) {
      if (!is_doc_comment(attr)) return arm_attribute_error(syntax::node_span(attr), attr_name(attr));
    }
    // A doc comment documents the arm after it; there must be one.
    if (s.is_empty()) return Diagnostic::error(at, "doc comment is not followed by an arm");
  }
  return Unit{};
}

// A part's failure as it leaves the record around it: restyled, one layer
// per record passed (see diagnostic::restyle).
static DResult<Unit> nested(DResult<Unit> r) {
  if (!r.ok()) return diagnostic::restyle(std::move(r).error());
  return r;
}

// --- Context -----------------------------------------------------------------

// Reads the context into `ctx`. Under speculation it runs twice, and the
// second run sets every field again.
static Result<Unit> read_context(ParseStream& s, Context& ctx) {
  return parse_group(s, Delimiter::Bracket, [&ctx](ParseStream& c) -> Result<Unit> {
    GULM_TRY_ASSIGN(ctx.info, c.parse_ident());
    GULM_TRY(skip_op(c, ";"));
    GULM_TRY_ASSIGN(ctx.input, syntax::parse_expr(c));
    GULM_TRY(skip_op(c, ";"));
    GULM_TRY_ASSIGN(ctx.marker, syntax::parse_expr(c));
    GULM_TRY(skip_op(c, ";"));
    GULM_TRY_ASSIGN(ctx.output, syntax::parse_type(c));
    // Whatever follows the type stays unread and is reported by the
    // whole-input parse once everything else has been read.
    return Unit{};
  });
}

// --- Guard -------------------------------------------------------------------

static Result<Unit> read_guard(ParseStream& s, Guard& g) {
  Node kw(NodeKind::Tokens);
  GULM_TRY(s.expect_keyword("if", kw));
  GULM_TRY_ASSIGN(g.expr, syntax::parse_expr(s));
  g.if_token = syntax::sole_token(kw);
  return Unit{};
}

TokenBuffer Guard::to_tokens() const { return syntax::print(expr); }

// --- CallPattern -------------------------------------------------------------

static DResult<Unit> read_call_pattern(ParseStream& s, CallPattern& cp) {
  // `name @`, speculatively: in `foo()` the `foo` is no name, and a keyword
  // never is one. The failed attempt consumes nothing and is forgotten.
  Token name;
  Token at;
  Result<Unit> capture = try_parse(s, [&name, &at](ParseStream& f) -> Result<Unit> {
    GULM_TRY_ASSIGN(name, f.parse_ident());
    GULM_TRY_ASSIGN(at, take_op(f, "@"));
    return Unit{};
  });
  if (capture.ok()) {
    cp.named = true;
    cp.name = std::move(name);
    cp.at = std::move(at);
  }
  // The path reader would take attributes as those of the call, which the
  // expansion cannot carry: refused here as on an arm.
  if (peek_attribute(s)) {
    Result<syntax::NodeList> attrs = syntax::parse_outer_attrs(s);
    if (!attrs.ok()) return std::move(attrs).error();
    if (attrs.value().empty()) return arm_attribute_error(s.span(), "");
    const Node& first = attrs.value().front();
    return arm_attribute_error(syntax::node_span(first), attr_name(first));
  }
  GULM_TRY_ASSIGN(cp.expr, parse_expr_call(s));
  return Unit{};
}

Span CallPattern::span() const { return named ? name.span : syntax::node_span(expr); }

// --- Pattern -----------------------------------------------------------------

// Whether two call patterns capture the same name: equal texts, or both
// none (so `r#x` and `x` differ).
static bool same_name(const CallPattern& a, const CallPattern& b) {
  if (a.named != b.named) return false;
  return !a.named || a.name.text == b.name.text;
}

static DResult<Unit> read_pattern(ParseStream& s, Pattern& p) {
  if (const Token* t = s.peek(); t && (t->is_ident("_") || t->is_punct('_'))) {
    s.next();
    p.wild = true;
    return Unit{};
  }

  Pattern::Calls& calls = p.alternatives;
  for (;;) {
    CallPattern cp;
    GULM_TRY(nested(read_call_pattern(s, cp)));
    calls.list.items.push_back(std::move(cp));
    if (!s.peek_punct('|')) break;
    calls.list.seps.push_back(s.next());
  }

  // Every alternative must bind the name that the first one binds. Only the
  // first mismatch is reported.
  const CallPattern& first = calls.list.items.front();
  for (const CallPattern& cp : calls.list.items) {
    if (same_name(cp, first)) continue;
    Diagnostic d =
        cp.named ? Diagnostic::error(cp.name.span, "captured name differs from declaration")
                 : Diagnostic::error(syntax::node_span(cp.expr), "expected capture name due to previous declaration");
    if (first.named) d.note(first.name.span, "declared here");
    return d;
  }
  return Unit{};
}

// --- Case --------------------------------------------------------------------

static DResult<Unit> read_case(ParseStream& s, Case& c) {
  GULM_TRY(skip_arm_attributes(s));
  c.span = s.span();
  GULM_TRY(read_pattern(s, c.pattern));

  if (s.peek_ident("if")) {
    c.guarded = true;
    GULM_TRY(read_guard(s, c.guard));
  }

  GULM_TRY(skip_op(s, "=>"));
  GULM_TRY_ASSIGN(c.expr, syntax::parse_expr(s));
  return Unit{};
}

// --- Switch ------------------------------------------------------------------

DResult<Switch> Switch::parse(ParseStream& s) {
  // Without a `[` group in front, no `#[parser]` function has put its
  // context there: the user wrote the switch where none reaches.
  const bool no_context = !s.peek_group(Delimiter::Bracket);
  Context context;
  Result<Unit> read_ctx = try_parse(s, [&context](ParseStream& f) { return read_context(f, context); });
  if (!read_ctx.ok()) {
    Diagnostic d = diagnostic::restyle(Diagnostic(std::move(read_ctx).error()));
    if (no_context) {
      d.help(
          "`switch!` gets its input from the `#[parser]` function it stands in, which passes it to none inside a "
          "closure given to a call under `?`: put the `switch!` in a `#[parser]` function of its own and call that");
    }
    return d;
  }

  SeparatedList<Case> cases;
  DResult<syntax::Unit> read = syntax::read_separated(
      s,
      [&]() -> DResult<syntax::Unit> {
        Case c;
        GULM_TRY(nested(read_case(s, c)));
        cases.items.push_back(std::move(c));
        return syntax::Unit{};
      },
      [&]() -> DResult<syntax::Unit> {
        GULM_TRY_ASSIGN(Token comma, take_op(s, ","));
        cases.seps.push_back(std::move(comma));
        return syntax::Unit{};
      });
  if (!read.ok()) return std::move(read).error();

  if (cases.empty()) return Diagnostic(s.error("switch cannot be empty"));

  // An unguarded `_` matches everything, so nothing may follow it.
  for (size_t i = 0; i + 1 < cases.size(); ++i) {
    const Case& c = cases.items[i];
    if (c.pattern.is_wild() && !c.guarded) {
      return Diagnostic::error(c.span, "unguarded `_` can only appear as the last case");
    }
  }

  // Each call gets the input as its first argument: one that passes it
  // already would take it twice.
  for (const Case& c : cases.items) {
    if (c.pattern.is_wild()) continue;
    for (const CallPattern& cp : c.pattern.calls().list.items) {
      if (const std::string input = syntax::input_passed_by_hand(cp.expr, context.input); !input.empty()) {
        return Diagnostic::error(syntax::node_span(cp.expr),
                                 "the input is passed to this call by `switch!`: remove the argument `" + input + "`");
      }
    }
  }

  return Switch{std::move(context), std::move(cases)};
}

}  // namespace gulm::macro_input
