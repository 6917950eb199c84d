// The body rewriter of parser functions.
//
// Calls under `?` receive the parser input as their first argument and their
// errors are converted; `switch!` and `parse_…!` invocations get the context
// prefix `[ ____parse_parser_info ; INPUT ; ____parse_parse_marker ; OUTPUT ]`
// in front of their body.
#pragma once

#include "../syntax/tree/node.h"
#include "../syntax/tree/visit.h"

namespace gulm::expand {

// Bodies of `switch!` and `parse_…!` that are rewritten inside one another
// (the compiler itself stops expanding macros nested deeper than 128, its
// default recursion limit).
inline constexpr int kMaxMacroNesting = 128;

// `_` as a type, at `span`: the conversion's function pointer is written
// with it, and the wrapper's `let` type puts it for each `impl Trait`.
syntax::Node infer_type(syntax::Span span);

class ParserTransformer : public syntax::VisitMut {
 public:
  enum class State { Idle, InTry };

  // `input`: an expression denoting the parser input; `output`: the output
  // type. Both are only read and copied.
  ParserTransformer(syntax::Node input, syntax::Node output) : input_(std::move(input)), output_(std::move(output)) {}
  // The same inside a `switch!` arm, whose macros get the hidden names of
  // the switch's own context: `info` and the tokens of `marker` as they
  // came, so that they keep the hygiene of the wrapper that declares them.
  ParserTransformer(syntax::Node input, syntax::Node output, syntax::Token info, const syntax::Node& marker);

  // Items nested in the body are rewritten too, except those that carry a
  // `parser` attribute of their own: the compiler expands them by
  // themselves, with their own input, and rewriting them here as well would
  // hand their calls this function's input and prefix their macros twice.
  void visit_item(syntax::Node& n) override;
  void visit_ExprTry(syntax::Node& n) override;
  void visit_ExprCall(syntax::Node& n) override;
  void visit_Macro(syntax::Node& n) override;

 private:
  // The span of the operand of a `?`. Out of line, like the rewriting of
  // the operand: `visit_ExprTry` recurses once per level of a `?` chain,
  // so its own frame is kept small.
  [[gnu::noinline]] syntax::Span operand_span(const syntax::Node& operand);

  syntax::Node input_;
  syntax::Node output_;
  // The hidden names handed to macros, when they are given rather than
  // made here (`hidden_given_`).
  struct Hidden {
    syntax::Token info;
    syntax::TokenBuffer marker;
  };
  Hidden hidden_;
  bool hidden_given_ = false;
  State state_ = State::Idle;
  // How many `switch!` or `parse_…!` bodies this one is nested in.
  int macro_depth_ = 0;
  // The span of the first token of `node`, handed down a `?` chain.
  struct SpanHint {
    const syntax::Node* node = nullptr;
    syntax::Span span;
  } span_hint_;
};

}  // namespace gulm::expand
