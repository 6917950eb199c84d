// Code generation for `switch!`: `Switch::to_tokens` and `Case::to_tokens`
// (declared with the records in macro_input/switch.h) turn a parsed body into one
// `if` / `else if` / `else` chain. Every token that the chain adds carries the
// call site, except the `else { … }` that ends the chunks of a call case (at
// the case's span) and a `___` binding (at its call pattern's span).
//
// For a case whose pattern is a list of calls, each call pattern gives
//
//   if / else if  let Some ( BINDING ) = SCRUTINEE { ARM }
//
// where BINDING is the capture name (or `___`), ARM the case's expression
// rewritten by a fresh ParserTransformer, and SCRUTINEE
//
//   ATTEMPT . ok ( )                                                unguarded
//   { match ATTEMPT { Ok ( BINDING ) if GUARD => Some ( BINDING ) , _ => None , } }
//
// around the attempt block, which calls the parser with `emit_error` off:
//
//   { let ___preserve_error = INPUT . emit_error ; INPUT . emit_error = false ;
//     let ___call_result = CALL ; INPUT . emit_error = ___preserve_error ;
//     ___call_result }
//
// The chunks are followed by `else { REST }`, REST being the cases after
// this one. A `_` case gives `if GUARD { ARM } else { REST }`, or `ARM`
// alone without a guard.

#include "../diagnostic/diagnostic.h"
#include "../syntax/grammar.h"
#include "../macro_input/switch.h"
#include "../syntax/quote.h"
#include "transformer.h"

namespace gulm::parser {

using syntax::Delimiter;
using syntax::Node;
using syntax::Quote;
using syntax::Span;
using syntax::Token;
using syntax::TokenBuffer;

// `{ let ___preserve_error = INPUT . emit_error ; … ; ___call_result }`
// around a copy of the call with the input inserted as its first argument.
static TokenBuffer attempt(const Context& context, const CallPattern& cp) {
  Node call = cp.expr;
  syntax::call_insert_first_arg(call, context.input, Span::call_site());
  Quote q;
  q.code<"{ let ___preserve_error = $0 . emit_error ; $0 . emit_error = false ; "
         "let ___call_result = $1 ; $0 . emit_error = ___preserve_error ; ___call_result }">(context.input, call);
  return q.take();
}

// The chain is the recursion `CASE else { REST }` unrolled: each case that
// hands on to the rest opens a group that stays open until the last case has
// been written, so that no case's tokens are copied into the one before it.
TokenBuffer Case::to_tokens(const Context& context, Iter& it, Iter end) {
  Quote q;
  size_t open_groups = 0;
  while (it != end) {
    const Case& c = *it++;

    // Calls under `?`, `switch!` and `parse_…!` inside the arm get the input
    // as they would in the body of a parser function.
    TokenBuffer arm;
    {
      Node rewritten = c.expr;
      codegen::ParserTransformer rewriter(context.input, context.output, context.info, context.marker);
      syntax::check_tree(rewritten);
      rewriter.visit(rewritten);
      syntax::check_tree(rewritten);
      // An arm too deep to rewrite becomes the error that says so.
      arm = rewriter.too_deep() ? diagnostic::emit_expr(diagnostic::Diagnostic::error(*rewriter.too_deep(),
                                                                                       "nesting too deep"))
                                : syntax::print(rewritten);
    }

    if (c.pattern.is_wild()) {
      if (!c.guard) {
        // Matches everything: nothing after it is expanded.
        q.tokens(arm);
        break;
      }
      q.code<"if $0 { $1 } else {">(c.guard->to_tokens(), arm);
      ++open_groups;
      continue;
    }

    bool first = true;
    for (const CallPattern& cp : c.pattern.calls().list.items) {
      const Token binding = cp.name ? *cp.name : Token::ident("___", cp.span());
      const TokenBuffer call = attempt(context, cp);
      if (!first) q.ident("else");
      q.code<"if let Some ( $0 ) =">(binding);
      if (c.guard) {
        q.code<"{ match $0 { Ok ( $1 ) if $2 => Some ( $1 ) , _ => None , } }">(call, binding, c.guard->to_tokens());
      } else {
        q.code<"$0 . ok ( )">(call);
      }
      q.code<"{ $0 }">(arm);
      first = false;
    }
    q.ident("else", c.span);
    q.open(Delimiter::Brace, c.span);
    ++open_groups;
  }
  for (; open_groups > 0; --open_groups) q.close();
  return q.take();
}

TokenBuffer Switch::to_tokens(const Switch& sw) {
  Case::Iter it = sw.cases.items.begin();
  return Case::to_tokens(sw.context, it, sw.cases.items.end());
}

}  // namespace gulm::parser
