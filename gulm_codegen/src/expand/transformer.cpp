#include "transformer.h"

#include <string>

#include "../diagnostic/diagnostic.h"
#include "../syntax/views/children.h"
#include "../syntax/read/grammar.h"
#include "../syntax/views/views.h"
#include "../syntax/quote/quote.h"
#include "../syntax/tree/stream.h"
#include "input_param.h"
#include "parser_attribute.h"

namespace gulm::expand {

using syntax::Delimiter;
using syntax::Node;
using syntax::NodeKind;
using syntax::NodeList;
using syntax::Spacing;
using syntax::Span;
using syntax::Token;
using syntax::TokenBuffer;

namespace {

// A one-segment path expression naming `ident`.
Node path_expr(Token ident) {
  Node segment(NodeKind::PathSegment);
  segment.push(std::move(ident));
  Node path(NodeKind::Path);
  path.push(std::move(segment));
  Node expr(NodeKind::ExprPath);
  expr.push(std::move(path));
  return expr;
}

// `RECEIVER . method :: GENERIC_ARGS ( ARGS )` with every token it adds at
// `span`; without `generic_args` (null), `RECEIVER . method ( ARGS )`.
Node method_call(Node receiver, std::string_view method, Node* generic_args, NodeList args, Span span) {
  Node call(NodeKind::ExprMethodCall);
  call.push(std::move(receiver));
  call.push(Token::punct('.', Spacing::Alone, span));
  call.push(Token::ident(method, span));
  if (generic_args) {
    call.push(Token::punct(':', Spacing::Joint, span));
    call.push(Token::punct(':', Spacing::Alone, span));
    call.push(std::move(*generic_args));
  }
  Node group = Node::group(Delimiter::Parenthesis, span, span, span);
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) group.push(Token::punct(',', Spacing::Alone, span));
    group.push(std::move(args[i]));
  }
  call.push(std::move(group));
  return call;
}

// `< _ , fn ( _ ) -> _ >`: the generic arguments of `map_err` that make its
// function argument a function pointer.
Node fn_pointer_args(Span span) {
  Node param(NodeKind::BareArg);
  param.push(infer_type(span));
  Node params = Node::group(Delimiter::Parenthesis, span, span, span);
  params.push(std::move(param));
  Node fn(NodeKind::TypeFn);
  fn.push(Token::ident("fn", span));
  fn.push(std::move(params));
  fn.push(Token::punct('-', Spacing::Joint, span));
  fn.push(Token::punct('>', Spacing::Alone, span));
  fn.push(infer_type(span));
  Node error(NodeKind::GenericArg);
  error.push(infer_type(span));
  Node op(NodeKind::GenericArg);
  op.push(std::move(fn));
  Node args(NodeKind::GenericArgs);
  args.push(Token::punct('<', Spacing::Alone, span));
  args.push(std::move(error));
  args.push(Token::punct(',', Spacing::Alone, span));
  args.push(std::move(op));
  args.push(Token::punct('>', Spacing::Alone, span));
  return args;
}

// `OPERAND . map_err :: < _ , fn ( _ ) -> _ > ( | e | e . into ( ) )`,
// every added token at `span`, the span of the operand.
//
// The closure is coerced to a function pointer, whose type is settled
// where `map_err` is called. Passed as a closure of its own type, each
// one left obligations that the compiler's trait solver carried through
// the rest of the function, so that checking a function grew faster than
// its length: 8.3 times the instructions of the same code written by hand
// at 4,000 `?`, against 1.7 times with the pointer. The pointer keeps what
// the closure does: `e.into()` stays a method call, so the same `Into`
// impls (the one of `impl Into<E> for gulm::Error` too), inherent `into`
// methods and ambiguities apply, with the compiler's messages unchanged.
// It asks of the operand a `map_err` with two generic parameters, the
// error and the function, which `Result` (what parsers return) and
// `Poll<Result>` have.
//
// The node is built directly instead of printing these tokens and reading
// them back as an expression: re-reading the operand at every `?` would
// make a chain of n postfix `?` cost n² (each operand holds all the ones
// before it). Appending a method call to an operand of `?` reads back as
// exactly this node: `?` binds tighter than every prefix and infix operator,
// so its operand is a postfix or primary expression, a valid method-call
// receiver as it stands. Except for a primary expression that is open on
// the right: in `|| ..?` (read as `(|| ..)?`) or `return?` the method call
// would join the closure's body or the jump's value, so such an operand is
// put in parentheses (`?` on it is a type error that the compiler reports).
Node map_err_into(Node operand, Span span) {
  switch (operand.kind) {
    case NodeKind::ExprClosure:
    case NodeKind::ExprRange:
    case NodeKind::ExprReturn:
    case NodeKind::ExprBreak:
    case NodeKind::ExprContinue:
    case NodeKind::ExprYield:
    case NodeKind::ExprBecome: {
      Node group = Node::group(Delimiter::Parenthesis, span, span, span);
      group.push(std::move(operand));
      operand = Node(NodeKind::ExprParen);
      operand.push(std::move(group));
      break;
    }
    default:
      break;
  }
  Node pat(NodeKind::PatIdent);
  pat.push(Token::ident("e", span));
  Node param(NodeKind::ClosureParam);
  param.push(std::move(pat));
  Node closure(NodeKind::ExprClosure);
  closure.push(Token::punct('|', Spacing::Alone, span));
  closure.push(std::move(param));
  closure.push(Token::punct('|', Spacing::Alone, span));
  closure.push(method_call(path_expr(Token::ident("e", span)), "into", nullptr, {}, span));
  NodeList args;
  args.push_back(std::move(closure));
  Node generic_args = fn_pointer_args(span);
  return method_call(std::move(operand), "map_err", &generic_args, std::move(args), span);
}

// Rewrites `operand` in place. Out of line, so that the temporaries stay
// out of the frame of `visit_ExprTry`, which recurses once per level of a
// `?` chain.
[[gnu::noinline]] void rewrite_map_err_into(Node& operand, Span span) {
  operand = map_err_into(std::move(operand), span);
}

// The operand of the first `?` on the first-child path from `n` (`n`
// itself included), whose first token is therefore the first token of `n`.
// Nullptr when the path ends first, or leads through a node that prints
// nothing.
const Node* next_try_operand(const Node& n) {
  for (const Node* p = &n;;) {
    if (p->kind == NodeKind::ExprTry && syntax::attrs_of(*p).empty()) return &syntax::ExprTry(*p).operand();
    if (p->is_leaf() || p->is_group() || syntax::children(*p).empty()) return nullptr;
    p = syntax::first_child(*p);
    if (!p->is_leaf() && !p->is_group() && syntax::children(*p).empty()) return nullptr;
  }
}

// The error at such a call, which takes its place with the call after it,
// as written: `{ ::core::compile_error!{"…"}; digit(input) }`. The call
// still gives the value and uses what the user imported, so that nothing
// else is reported. A failure when the block does not read back (a call
// nested as deep as the readers go), and the call then takes the input as
// any other, for the compiler to refuse.
syntax::Result<Node> passed_by_hand_error(const Node& call, std::string_view input) {
  diagnostic::Diagnostic d = diagnostic::Diagnostic::error(
      syntax::node_span(call),
      "the input is passed to this call by the `parser` attribute: remove the argument `" + std::string(input) + "`");
  d.help(
      "to call a parser on another input, bind its result without `?` and apply `?` to the variable: "
      "`let r = p(other); let v = r?;`");
  syntax::Quote q;
  q.set_span(syntax::node_span(call));
  q.code<"{ $0 ; $1 }">(diagnostic::emit_item(std::move(d)), call);
  return syntax::parse_expr_all(q.take());
}

bool is_context_macro(std::string_view name) { return name == "switch" || name.substr(0, 6) == "parse_"; }

// Whether an outer attribute of `item` is the `parser` attribute.
bool has_parser_attribute(const Node& item) {
  for (const Node& attr : syntax::attrs_of(item)) {
    if (parser_attribute_meta(attr)) return true;
  }
  return false;
}

}  // namespace

ParserTransformer::ParserTransformer(Node input, Node output, Token info, const Node& marker)
    : input_(std::move(input)),
      output_(std::move(output)),
      hidden_(Hidden{std::move(info), syntax::print(marker)}),
      hidden_given_(true) {}

void ParserTransformer::visit_item(Node& n) {
  if (n.kind == NodeKind::ItemFn && has_parser_attribute(n)) return;
  visit_children(n);
}

Span ParserTransformer::operand_span(const Node& operand) {
  // Finding the operand's span walks down to its first token. In a chain
  // `a?.b()?.c()?` every operand starts with the same token, so each `?`
  // hands its span down to the next one, and the chain costs one walk.
  const Span span = span_hint_.node == &operand ? span_hint_.span : syntax::node_span(operand);
  span_hint_ = {next_try_operand(operand), span};
  return span;
}

void ParserTransformer::visit_ExprTry(Node& n) {
  Node& operand = syntax::ExprTry(n).operand();
  const Span span = operand_span(operand);
  const State outer = state_;
  state_ = State::InTry;
  visit_children(n);
  state_ = outer;
  // Too deep: the expansion is an error, nothing to rewrite.
  if (too_deep()) return;
  rewrite_map_err_into(operand, span);
}

void ParserTransformer::visit_ExprCall(Node& n) {
  if (state_ == State::InTry) {
    state_ = State::Idle;
    if (const std::string by_hand = syntax::input_passed_by_hand(n, input_); !by_hand.empty()) {
      if (syntax::Result<Node> error = passed_by_hand_error(n, by_hand); error.ok()) {
        n = std::move(error).value();
        return;
      }
    }
    // The first call under a `?` takes the input; what is inside it stays
    // as written.
    syntax::call_insert_first_arg(n, input_, Span::call_site());
    return;
  }
  visit_children(n);
}

void ParserTransformer::visit_Macro(Node& n) {
  // A raw identifier prints with its `r#`, so `r#switch` matches neither.
  const syntax::Macro mac(n);
  if (!is_context_macro(syntax::last_segment(mac))) return;

  Node& body = mac.body();
  TokenBuffer tokens = syntax::print_children(body);

  // A body that is one expression is rewritten by a copy of this
  // transformer that starts idle; any other body is kept as it is. Each
  // level of such macros inside macros reads its body once more, so their
  // nesting is bounded as the compiler bounds nested macro expansions.
  syntax::Result<Node> expr = syntax::parse_expr_all(tokens);
  if (expr.ok()) {
    if (macro_depth_ >= kMaxMacroNesting) {
      set_too_deep(syntax::node_span(n));
      return;
    }
    ParserTransformer inner(*this);
    ++inner.macro_depth_;
    inner.state_ = State::Idle;
    inner.visit(*expr);
    if (inner.too_deep()) set_too_deep(*inner.too_deep());
    tokens = syntax::print(*expr);
  }

  // Made here, the hidden names carry the hygiene of this expansion, as the
  // wrapper's do: they meet the wrapper's closure parameters whichever
  // macros the input and the invocation came from.
  syntax::Quote q;
  if (hidden_given_) {
    q.code<"[ $0 ; $1 ; $2 ; $3 ] $4">(hidden_.info, input_, hidden_.marker, output_, tokens);
  } else {
    const Token info = parser_info_ident(syntax::node_span(input_).in_expansion());
    const Token marker = parse_marker_ident(syntax::node_span(n).in_expansion());
    q.code<"[ $0 ; $1 ; $2 ; $3 ] $4">(info, input_, marker, output_, tokens);
  }
  const TokenBuffer prefixed = q.take();

  syntax::UnexpectedSlot slot;
  syntax::DepthCounter depth;
  syntax::ParseStream trees(prefixed, &slot, &depth);
  syntax::clear_children(body);
  trees.rest_into(body);
}

Node infer_type(Span span) {
  Node t(NodeKind::TypeInfer);
  t.push(Token::ident("_", span));
  return t;
}

}  // namespace gulm::expand
