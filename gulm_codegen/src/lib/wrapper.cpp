/*
 * Turns a parser function's body into a closure that is called on the spot, with bookkeeping
 * before and after the call. wrapping_fn_block copies the body without its inner attributes,
 * quotes the closure around the copy, quotes the rewind statements and splices these buffers into
 * one block template. The finished tokens are parsed back into a node, so a template that does not
 * form a block comes out as a diagnostic.
 */
#include "wrapper.h"

#include "../syntax/grammar.h"
#include "../syntax/quote.h"
#include "hidden.h"

namespace gulm::codegen {

using diagnostic::Diagnostic;
using syntax::Node;
using syntax::NodeKind;
using syntax::Quote;
using syntax::Span;
using syntax::Token;
using syntax::TokenBuffer;

namespace {

// The function's body block without the inner attributes at its top.
Node body_without_inner_attrs(const Node& function) {
  const Node* body = syntax::fn_body(const_cast<Node&>(function));
  if (body == nullptr) return Node::group(syntax::Delimiter::Brace);  // a declaration: `{ }`
  Node copy = *body;
  for (Node& kid : copy.kids) {
    if (!kid.is_group(syntax::Delimiter::Brace)) continue;
    // For `{ #![a] #![b] x }` the count stops at 2 and the erase leaves `x`; with no inner
    // attributes the erased range is empty.
    size_t inner = 0;
    while (inner < kid.kids.size() && kid.kids[inner].kind == NodeKind::Attr) ++inner;
    kid.kids.erase(kid.kids.begin(), kid.kids.begin() + static_cast<std::ptrdiff_t>(inner));
    break;
  }
  return copy;
}

// `< INPUT_TYPE as ROOT :: input :: Rewind > :: rewind_to ( INPUT , ___mark ) ;`
// at the span of the argument that asked for it; nothing when it is absent.
TokenBuffer rewind_stmt(const std::optional<Span>& keyword, const InputParam& input, const TokenBuffer& root) {
  // Without the keyword the buffer is empty and the match arm it is spliced into adds no
  // statement. With it, the input type must implement Rewind, and the keyword's span makes rustc
  // report an unmet bound at that argument.
  if (!keyword) return {};
  Quote q(*keyword);
  q.code("< $0 as $1 :: input :: Rewind > :: rewind_to ( $2 , ___mark ) ;", {input.ty, root, input.ident});
  return q.take();
}

}  // namespace

parser::DResult<Node> wrapping_fn_block(const Node& function, TokenBuffer crate_prefix,
                                        const parser::AttrArgs& args, const Node& output) {
  InputParam input = GULM_TRY(extract_input_ident_ty(function));
  const Token& name = syntax::sig_name(syntax::fn_sig(const_cast<Node&>(function)));
  const Span fn_span = syntax::node_span(function);
  const Token marker = parse_marker_ident(input.ident.span);
  const Token info = parser_info_ident(name.span);
  Node body = body_without_inner_attrs(function);
  if (!args.raw) {
    // `into_result ( { … } )` on one line would draw rustc's "unnecessary
    // braces" warning at the user's braces; with the hygiene of this
    // expansion they count as generated, and errors still point at them.
    for (Node& kid : body.kids) {
      if (!kid.is_group(syntax::Delimiter::Brace)) continue;
      kid.tok.span = kid.tok.span.in_expansion();
      kid.tok.span_open = kid.tok.span_open.in_expansion();
      kid.tok.span_close = kid.tok.span_close.in_expansion();
      break;
    }
  }

  // A `return` or `?` in the user's body leaves this closure and not the function, so the rewind,
  // context and debugger steps after the call still run. The marker goes in as `& mut`: a body
  // that moves it also changes the ___mark that those later steps use.
  Quote closure(fn_span);
  if (args.raw) {
    closure.code(
        "( | $0 : & $1 :: input :: ParserInfo , $2 : & mut < $3 as $1 :: input :: Input > :: Marker | "
        "{ $4 } )",
        {info, crate_prefix, marker, input.ty, body});
  } else {
    closure.code(
        "( | $0 : & $1 :: input :: ParserInfo , $2 : & mut < $3 as $1 :: input :: Input > :: Marker | "
        "{ use $1 :: result :: IntoResult ; IntoResult :: into_result ( $4 ) } )",
        {info, crate_prefix, marker, input.ty, body});
  }
  const TokenBuffer closure_tokens = closure.take();

  // `peek` rewinds after success, `rewind` after an error. With `rewind` alone, $6 is empty and $7
  // holds the statement in both Err arms.
  const TokenBuffer on_ok = rewind_stmt(args.peek, input, crate_prefix);
  const TokenBuffer on_err = rewind_stmt(args.rewind, input, crate_prefix);
  const Token name_lit = Token::literal(syntax::escape_str_literal(name.text), Span::call_site());
  const Token raw_flag = Token::ident(args.raw ? "true" : "false", Span::call_site());

  // In the stacked_context arm the context is taken before $7, because a rewind would move the
  // input back first and the context would no longer cover what was consumed.
  Quote q(fn_span);
  // ___info and ___mark are passed by value and used again afterwards, so their types must be
  // Copy. On exit, ___ctxt is computed before `ref mut ___debugger` borrows from the input, as the
  // borrow checker would refuse the context call inside that borrow.
  q.code(
      "{"
      " let ___info = $0 :: input :: ParserInfo { name : $1 , raw : $2 } ;"
      " if let Some ( ref mut ___debugger ) = $3 . options . debugger { ___debugger . on_entry ( & ___info ) ; }"
      " let mut ___mark = $0 :: input :: Input :: mark ( $3 , & ___info ) ;"
      " let mut ___res : $4 = $5 ( & ___info , & mut ___mark ) ;"
      " match ___res {"
      "  Ok ( _ ) => { $6 } ,"
      "  Err ( ref mut ___e ) if $3 . options . stacked_context => {"
      "   let ___ctxt = $0 :: input :: Input :: context ( $3 , ___mark ) ;"
      "   ___e . push_info ( ___info , ___ctxt ) ;"
      "   $7"
      "  } ,"
      "  Err ( _ ) => { $7 } ,"
      " }"
      " if $3 . options . debugger . is_some ( ) {"
      "  let ___ctxt = $0 :: input :: Input :: context ( $3 , ___mark ) ;"
      "  if let Some ( ref mut ___debugger ) = $3 . options . debugger {"
      "   ___debugger . on_exit ( & ___info , ___res . is_ok ( ) , ___ctxt ) ;"
      "  }"
      " }"
      " ___res"
      " }",
      {crate_prefix, name_lit, raw_flag, input.ident, output, closure_tokens, on_ok, on_err});

  syntax::Result<Node> block = syntax::parse_block_all(q.take());
  if (!block.ok()) return Diagnostic::error(fn_span, "bad function: " + block.error().message());
  return std::move(block).value();
}

}  // namespace gulm::codegen
