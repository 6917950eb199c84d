// Code generation for `switch!`: `Switch::to_tokens` and `Case::to_tokens`
// (declared with the records in parser/switch.h) turn a parsed body into one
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
#pragma once

#include "../parser/switch.h"
