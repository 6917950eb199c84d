// Code generation for `switch!`: `switch_to_tokens` turns a body read by the
// grammar of macro_input/switch.h into one `if` / `else if` / `else` chain.
// Every token that the chain adds carries the call site, except the `else`
// that ends the chunks of a call case, with the braces after it when what
// follows is not an `if` (at the case's span), and a `___` binding (at its
// call pattern's span).
//
// For a case whose pattern is a list of calls, each call pattern gives
//
//   if / else if  let Some ( BINDING ) = SCRUTINEE { ARM }
//
// where BINDING is the capture name (or `___`), ARM the case's expression
// rewritten by a fresh ParserTransformer, and SCRUTINEE
//
//   ATTEMPT                                                         unguarded
//   { match ATTEMPT { Some ( BINDING ) if GUARD => Some ( BINDING ) , _ => None , } }
//
// around the attempt block, which calls the parser unless an arm before
// it ended the switch:
//
//   { if let None = ___failure {
//       INPUT . begin_arm ( ) . with ( CALL ) . end ( INPUT , & mut ___failure )
//     } else { None } }
//
// The runtime's `begin_arm` marks where the arm starts and switches the
// input's `emit_error` off, so that failed attempts format no messages;
// `end` sets it back and gives the call's value, or `None` when the call
// did not match; a call that failed after consuming input or through `cut`
// ends the switch: `end` puts its failure, converted to the parser's error
// type, in `___failure`, and every arm after it is passed over (the
// runtime's `arm` module). A `_` case gives `if GUARD { ARM } else REST`
// (with `___failure . is_none ( ) && ( GUARD )` after a call case), or ARM
// alone without a guard.
//
// The chunks are followed by `else REST`, REST being the cases after this
// one; REST is an `if` chain itself, or, at the end of the chain,
//
//   { match ___failure { None => LAST , Some ( ___error ) => return Err ( ___error ) , } }
//
// where LAST is the ARM of a last unguarded `_`, or `( )`: the one place
// where the failure leaves the switch, returned from the parser around it.
// The chain of a switch with calls stands in
//
//   { let mut ___failure = None ;
//     if let Some ( ___error ) = ___failure { return Err ( ___error ) ; }
//     CHAIN }
//
// whose first `if`, never taken, gives `___failure` the parser's error type
// before the attempts use it: with the type left open until the end of the
// chain, the compiler would carry one open conversion per arm through the
// whole chain. A `return` in every attempt would be simpler, but each one
// leaves the scopes of all the `if let`s around it, which costs the
// compiler time in the square of the number of arms.

#include "switch_codegen.h"

#include <optional>
#include <vector>

#include "../diagnostic/diagnostic.h"
#include "../syntax/read/grammar.h"
#include "../syntax/quote/quote.h"
#include "transformer.h"

namespace gulm::expand {

using syntax::Delimiter;
using syntax::Node;
using syntax::Quote;
using syntax::Span;
using syntax::Token;
using syntax::TokenBuffer;

using CaseIter = std::vector<macro_input::Case>::const_iterator;

// `{ if let None = ___failure { INPUT . begin_arm ( ) . with ( CALL ) …
// } else { None } }` around a copy of the call with the input inserted as
// its first argument.
static TokenBuffer attempt(const macro_input::Context& context, const macro_input::CallPattern& cp) {
  Node call = cp.expr;
  syntax::call_insert_first_arg(call, context.input, Span::call_site());
  Quote q;
  q.code<
      "{ if let None = ___failure { $0 . begin_arm ( ) . with ( $1 ) . end ( $0 , & mut ___failure ) } "
      "else { None } }">(context.input, call);
  return q.take();
}

// The `if` chain of the cases from `it` on; nothing when no case is left.
// `it` is left past the last case written.
//
// The chain is the recursion `CASE else { REST }` unrolled, and written as
// a hand-written chain would be: where REST is itself an `if` chain, the
// case goes on as `else if …` instead of opening a block around it, so that
// the token tree does not get one level deeper per case (the compiler reads
// nested groups recursively and runs out of stack at a few hundred levels).
// `else EXPR` and `else { EXPR }` are the same expression when EXPR is an
// `if`, so the behaviour does not change. Only a REST that is not an `if`
// (the last case's lone ARM, or nothing) gets braces; they carry the span of
// the `else` before them.
static TokenBuffer cases_to_tokens(const macro_input::Context& context, CaseIter& it, CaseIter end) {
  Quote q;
  // The span of the `else` that the previous case ended with, while the
  // case it hands on to is not written yet.
  std::optional<Span> pending_else;
  // Whether a call case came before: from then on an arm may have ended
  // the switch, and what comes after it checks `___failure`.
  bool after_calls = false;
  while (it != end) {
    const macro_input::Case& c = *it++;

    // Calls under `?`, `switch!` and `parse_…!` inside the arm get the input
    // as they would in the body of a parser function.
    TokenBuffer arm;
    {
      Node rewritten = c.expr;
      ParserTransformer rewriter(context.input, context.output, context.info, context.marker);
      syntax::check_tree(rewritten);
      rewriter.visit(rewritten);
      syntax::check_tree(rewritten);
      // An arm too deep to rewrite becomes the error that says so.
      arm = rewriter.too_deep()
                ? diagnostic::emit_expr(diagnostic::Diagnostic::error(*rewriter.too_deep(), "nesting too deep"))
                : syntax::print(rewritten);
    }

    if (c.pattern.is_wild() && !c.guarded) {
      // Matches everything: nothing after it is expanded. After an `else`
      // it is a block's content, not an `if`; after calls, it runs unless
      // one of them ended the switch.
      if (pending_else) q.open(Delimiter::Brace, *pending_else);
      if (after_calls) {
        q.code<"match ___failure { None => $0 , Some ( ___error ) => return Err ( ___error ) , }">(arm);
      } else {
        q.tokens(arm);
      }
      if (pending_else) q.close();
      pending_else.reset();
      after_calls = false;
      break;
    }

    // Every other case begins with `if`, which goes straight after the
    // previous case's `else`.
    if (c.pattern.is_wild()) {
      if (after_calls) {
        q.code<"if ___failure . is_none ( ) && ( $0 ) { $1 } else">(c.guard.to_tokens(), arm);
      } else {
        q.code<"if $0 { $1 } else">(c.guard.to_tokens(), arm);
      }
      pending_else = Span::call_site();
      continue;
    }

    bool first = true;
    for (const macro_input::CallPattern& cp : c.pattern.calls().list.items) {
      const Token binding = cp.named ? cp.name : Token::ident("___", cp.span());
      const TokenBuffer call = attempt(context, cp);
      if (!first) q.ident("else");
      q.code<"if let Some ( $0 ) =">(binding);
      if (c.guarded) {
        q.code<"{ match $0 { Some ( $1 ) if $2 => Some ( $1 ) , _ => None , } }">(call, binding, c.guard.to_tokens());
      } else {
        q.tokens(call);
      }
      q.code<"{ $0 }">(arm);
      first = false;
    }
    q.ident("else", c.span);
    pending_else = c.span;
    after_calls = true;
  }
  // No case is left after the last `else`: its block is empty, or, after
  // calls, returns the failure of the arm that ended the switch.
  if (pending_else) {
    q.open(Delimiter::Brace, *pending_else);
    if (after_calls) q.code<"match ___failure { None => ( ) , Some ( ___error ) => return Err ( ___error ) , }">();
    q.close();
  }
  return q.take();
}

TokenBuffer switch_to_tokens(const macro_input::Switch& sw) {
  CaseIter it = sw.cases.items.begin();
  TokenBuffer chain = cases_to_tokens(sw.context, it, sw.cases.items.end());
  // Only a switch that tries a call can end with a failure.
  bool calls = false;
  for (const macro_input::Case& c : sw.cases.items) {
    if (!c.pattern.is_wild()) calls = true;
  }
  if (!calls) return chain;
  Quote q;
  q.code<"{ let mut ___failure = None ; if let Some ( ___error ) = ___failure { return Err ( ___error ) ; } $0 }">(
      chain);
  return q.take();
}

}  // namespace gulm::expand
