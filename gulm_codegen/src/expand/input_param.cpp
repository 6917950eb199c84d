#include "input_param.h"

#include <utility>

#include "../syntax/views/views.h"

namespace gulm::expand {

using diagnostic::Diagnostic;
using syntax::Node;
using syntax::NodeKind;
using syntax::Span;
using syntax::Token;

namespace {

// Whether the type is a path to the runtime's input type, `Gulm<…>`.
bool names_gulm(const Node& type) {
  const Node* ty = syntax::strip_fragments(&type, NodeKind::TypeGroup);
  if (ty == nullptr || ty->kind != NodeKind::TypePath) return false;
  const syntax::TypePath tp(*ty);
  if (tp.qself() != nullptr) return false;
  const Node* last = syntax::Path(tp.path()).segments().back();
  return last != nullptr && syntax::PathSegment(*last).name().text == "Gulm";
}

// The type when it is a `Box<…>` (also written `std::boxed::Box<…>`), else
// null.
const Node* boxed_type(const Node& type) {
  const Node* ty = syntax::strip_fragments(&type, NodeKind::TypeGroup);
  if (ty == nullptr || ty->kind != NodeKind::TypePath) return nullptr;
  const syntax::TypePath tp(*ty);
  if (tp.qself() != nullptr) return nullptr;
  const Node* last = syntax::Path(tp.path()).segments().back();
  return last != nullptr && syntax::PathSegment(*last).name().text == "Box" ? ty : nullptr;
}

// Whether a parameter after the first takes the runtime's input,
// `name: &mut Gulm<…>`.
bool input_comes_later(const syntax::Signature<const Node>& sig) {
  bool first = true;
  for (const Node& param : sig.inputs()) {
    if (std::exchange(first, false)) continue;
    const Node* typed = syntax::FnArg(param).typed();
    if (typed == nullptr) continue;
    const Node* ty = syntax::strip_fragments(syntax::PatType(*typed).ty(), NodeKind::TypeGroup);
    if (ty != nullptr && ty->kind == NodeKind::TypeRef && names_gulm(syntax::TypeRef(*ty).elem())) return true;
  }
  return false;
}

}  // namespace

macro_input::DResult<InputParam> extract_input_ident_ty(const Node& function) {
  const syntax::Signature sig{syntax::ItemFn(function).sig()};
  const Node* first = sig.inputs().front();
  if (first == nullptr) {
    return Diagnostic::error(syntax::node_span(sig.params()), "parsing functions require at least one input");
  }

  const syntax::FnArg arg(*first);
  // The first token of the parameter: its first attribute's `#`, else the
  // first token of its pattern.
  auto invalid = [&] { return Diagnostic::error(syntax::node_span(arg.node()), "invalid type for parser input"); };
  auto invalid_because = [&](const char* help) {
    return Diagnostic::error(syntax::node_span(arg.node()), "invalid type for parser input", help);
  };
  if (arg.receiver() != nullptr) {
    return invalid_because(
        "a `parser` function takes its input first and has no `self`: take the value after the input, `fn f(input: "
        "&mut Gulm<…>, this: &Self)`");
  }
  if (input_comes_later(sig)) {
    return invalid_because("the input is the first parameter of a `parser` function: move it to the front");
  }
  const Node* typed_node = arg.typed();
  if (typed_node == nullptr) return invalid();
  const syntax::PatType typed(*typed_node);
  // Fragments of a `macro_rules!` macro (`$p:pat`, `$t:ty`) arrive as
  // invisible groups, which stand for the pattern or type inside them.
  const Node* pat = syntax::strip_fragments(&typed.pat(), NodeKind::PatGroup);
  if (pat == nullptr || pat->kind != NodeKind::PatIdent) return invalid();
  // `ref input: &mut Gulm<I>` would bind a reference to the input's
  // reference, which no parser takes and the wrapper cannot mark.
  if (syntax::PatIdent(*pat).ref_kw() != nullptr) {
    return invalid_because("the input parameter binds the reference itself: remove `ref`");
  }
  const Node* ty = syntax::strip_fragments(typed.ty(), NodeKind::TypeGroup);
  // `input: Gulm<&str>`, the input taken by value: the caller's input
  // would not move on with what the parser read.
  if (ty != nullptr && ty->kind != NodeKind::TypeRef && names_gulm(*ty)) {
    return invalid_because(
        "a parser takes its input by mutable reference, `&mut Gulm<…>`, so that the caller's input moves on with it");
  }
  if (ty == nullptr || ty->kind != NodeKind::TypeRef) return invalid();
  // A box of the input is not the input: every use of it in the wrapper
  // would be refused on its own.
  if (const Node* boxed = boxed_type(syntax::TypeRef(*ty).elem())) {
    return Diagnostic::error(syntax::node_span(*boxed), "invalid type for parser input",
                             "a parser takes the input itself, `&mut Gulm<…>`: pass `&mut **boxed` where it is called");
  }
  // Marking, reading and rewinding the runtime's input change it: through
  // a shared reference every one of them would be a type error of its own.
  // (Another type behind `&` is left to the compiler, which refuses it at
  // the wrapper's first use.)
  if (syntax::TypeRef(*ty).mut_kw() == nullptr && names_gulm(syntax::TypeRef(*ty).elem())) {
    return Diagnostic::error(syntax::node_span(*ty), "the parser input must be a mutable reference (`&mut`)");
  }

  return InputParam{syntax::PatIdent(*pat).name(), syntax::TypeRef(*ty).elem()};
}

Token parse_marker_ident(Span span) { return Token::ident("____parse_parse_marker", span); }

Token parser_info_ident(Span span) { return Token::ident("____parse_parser_info", span); }

}  // namespace gulm::expand
