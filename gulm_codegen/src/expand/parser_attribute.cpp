#include "parser_attribute.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "../syntax/views/children.h"
#include "../syntax/read/grammar.h"
#include "../syntax/quote/quote.h"
#include "../syntax/views/views.h"
#include "compiler_depth.h"
#include "input_param.h"
#include "transformer.h"
#include "wrapper.h"

namespace gulm::expand {

using diagnostic::Diagnostic;
using syntax::Node;
using syntax::NodeKind;
using syntax::NodeList;
using syntax::Quote;
using syntax::Span;
using syntax::Token;
using syntax::TokenBuffer;

namespace {

const char* const kNotFn = "`parser` attribute only supports functions";

// Whether the tokens begin as a function: outer attributes, a visibility,
// qualifiers and then `fn`. Such an item is a function to the user even
// when the rest of it does not read.
bool begins_as_function(const TokenBuffer& item) {
  size_t i = 0;
  const size_t n = item.size();
  auto skip_tree = [&] { i = item[i].kind == syntax::TokenKind::Open ? item[i].match + 1 : i + 1; };
  while (i < n) {
    const Token& t = item[i];
    if (t.is_punct('#') && i + 1 < n && item[i + 1].is_open(syntax::Delimiter::Bracket)) {
      ++i;
      skip_tree();
    } else if (t.is_open(syntax::Delimiter::None)) {
      skip_tree();  // a `$v:vis` fragment
    } else if (t.is_ident("pub")) {
      ++i;
      if (i < n && item[i].is_open(syntax::Delimiter::Parenthesis)) skip_tree();
    } else if (t.is_ident("extern")) {
      ++i;
      if (i < n && item[i].is_literal()) ++i;
    } else if (t.is_ident("const") || t.is_ident("async") || t.is_ident("unsafe") || t.is_ident("safe") ||
               t.is_ident("default")) {
      ++i;
    } else {
      return t.is_ident("fn");
    }
  }
  return false;
}

// The function with its signature and, for a body, the error that stops
// its expansion: an error expression, whose type the compiler takes for
// any, so that it reports nothing more about the function, while its
// callers still find it. After a syntax error, which the compiler has
// reported, the body is one that only diverges (with the allowance for
// the parameters it leaves unused): a panic that says why, so that a body
// the compiler did read but the readers did not (no such gap is known)
// fails where it is called instead of hanging there. Made of the tokens, which need not
// read: those before the last token tree when it is the body (a brace
// group, or the invisible group of a `$b:block` fragment) or a final `;`.
// Nothing when those tokens do not make a function either (the mistake is
// in the signature).
std::optional<TokenBuffer> fallback_function(const TokenBuffer& item, const Diagnostic* error) {
  size_t end = item.size();
  size_t last = item.size();
  for (size_t i = 0; i < item.size(); i = item[i].kind == syntax::TokenKind::Open ? item[i].match + 1 : i + 1) {
    last = i;
  }
  if (last < item.size() && (item[last].is_open(syntax::Delimiter::Brace) ||
                             item[last].is_open(syntax::Delimiter::None) || item[last].is_punct(';'))) {
    end = last;
  }
  Quote out;
  out.set_span(item.empty() ? Span::call_site() : item[0].span);
  if (error == nullptr) out.code<"# [ allow ( unused_variables , unused_mut ) ]">();
  for (size_t i = 0; i < end; ++i) out.buffer().push(item[i]);
  if (error != nullptr) {
    out.buffer().append(diagnostic::emit_expr(*error));
  } else {
    const Token why =
        Token::literal(syntax::escape_str_literal("the `parser` attribute could not read this function"), out.span());
    out.code<"{ :: core :: panic ! ( $0 ) }">(why);
  }
  TokenBuffer made = out.take();
  if (!syntax::parse_item_all(made).ok()) return std::nullopt;
  return made;
}

// The first `.await` of the body that belongs to the function itself, not
// to an async block or closure or an item inside it.
const Node* first_await(const Node& body) {
  std::vector<const Node*> stack;
  stack.push_back(&body);
  while (!stack.empty()) {
    const Node* p = stack.back();
    stack.pop_back();
    if (p->kind == NodeKind::ExprAwait) return p;
    if (p->kind == NodeKind::ExprAsync || syntax::is_item(p->kind) || p->kind == NodeKind::Macro) continue;
    if (p->kind == NodeKind::ExprClosure && syntax::ExprClosure(*p).async_kw() != nullptr) continue;
    // In reverse, so that the first one in the source is found first; each
    // pushed as a temporary (`&*`), as the unit's other pushes of these
    // pointers are, which keeps to one `push_back` of the vector.
    const syntax::Children<const Node> inside = syntax::children(*p);
    for (const Node* k = inside.end(); k != inside.begin();) stack.push_back(&*--k);
  }
  return nullptr;
}

// Whether the path is the single name `word`.
bool path_is(const Node& path, std::string_view word) {
  const syntax::Path p(path);
  if (syntax::is_global(p) || p.segments().size() != 1) return false;
  const syntax::PathSegment seg(*p.segments().front());
  return syntax::segment_args(seg) == nullptr && seg.name().text == word;
}

// Whether the function says itself how it is inlined: an outer attribute
// `inline` in any of its forms (`#[inline]`, `#[inline(never)]`,
// `#[inline(always)]`), or one that `cfg_attr` may apply
// (`#[cfg_attr(feature = "small", inline(never))]`). The user's choice
// stands, and the expansion adds no `#[inline]` of its own.
bool has_inline_attribute(const Node& function) {
  for (const Node& attr : syntax::attrs_of(function)) {
    if (attr.kind != NodeKind::Attr) continue;
    const syntax::Attr a(attr);
    if (a.inner()) continue;
    const Node* meta = syntax::attr_meta(a);
    const Node* path = meta != nullptr ? syntax::meta_path(*meta) : nullptr;
    if (path == nullptr) continue;
    if (path_is(*path, "inline")) return true;
    const auto list = syntax::MetaList<const Node>::cast(*meta);
    if (!list || !path_is(*path, "cfg_attr")) continue;
    // The attributes of a `cfg_attr` follow its condition, each after a
    // `,` at the top level of its arguments.
    bool after_comma = false;
    for (const Node& t : syntax::children(list->args())) {
      if (after_comma && t.is_ident("inline")) return true;
      after_comma = t.is_leaf() && t.tok.is_punct(',');
    }
  }
  return false;
}

// Whether the declared return type certainly is no `Result`, by its shape:
// a tuple (`()` too), reference, pointer, slice, array or `!`, or a path
// whose last name is one of the standard types that are other things
// (`Option<char>`, `bool`, `u32`, `String`). The wrapper matches the body's
// value against `Ok` and `Err`, so such a type is always refused by the
// compiler, several times over; a name the check does not know (an alias, a
// type of the user's) is left to the compiler.
bool certainly_no_result(const Node& output) {
  const Node* ty = syntax::strip_fragments(&output, NodeKind::TypeGroup);
  while (ty != nullptr && ty->kind == NodeKind::TypeParen) {
    ty = syntax::strip_fragments(&syntax::TypeParen(*ty).elem(), NodeKind::TypeGroup);
  }
  if (ty == nullptr) return false;
  switch (ty->kind) {
    case NodeKind::TypeTuple:
    case NodeKind::TypeRef:
    case NodeKind::TypePtr:
    case NodeKind::TypeSlice:
    case NodeKind::TypeArray:
    case NodeKind::TypeNever:
      return true;
    case NodeKind::TypePath:
      break;
    default:
      return false;
  }
  const syntax::TypePath tp(*ty);
  if (tp.qself() != nullptr) return false;
  const Node* last = syntax::Path(tp.path()).segments().back();
  if (last == nullptr) return false;
  const std::string_view name = syntax::PathSegment(*last).name().text.view();
  for (std::string_view other : {"Option", "bool", "char", "String", "u8", "u16", "u32", "u64", "u128", "usize", "i8",
                                 "i16", "i32", "i64", "i128", "isize", "f32", "f64"}) {
    if (name == other) return true;
  }
  return false;
}

// The input's type behind its reference when it certainly is the text or
// the bytes themselves rather than the runtime's input over them: a
// reference (`&mut &str`), a slice (`&mut [u8]`), or a path whose last name
// is `str`, `String` or `Vec`. The wrapper reads the input through the
// runtime's `Input` trait, so such a type is refused by the compiler at
// each of its uses; a name the check does not know (an alias, a type of
// the user's) is left to the compiler.
const Node* certainly_not_the_input(const Node& input_type) {
  const Node* ty = syntax::strip_fragments(&input_type, NodeKind::TypeGroup);
  if (ty == nullptr) return nullptr;
  if (ty->kind == NodeKind::TypeRef || ty->kind == NodeKind::TypeSlice) return ty;
  if (ty->kind != NodeKind::TypePath) return nullptr;
  const syntax::TypePath tp(*ty);
  if (tp.qself() != nullptr) return nullptr;
  const Node* last = syntax::Path(tp.path()).segments().back();
  if (last == nullptr) return nullptr;
  const std::string_view name = syntax::PathSegment(*last).name().text.view();
  return name == "str" || name == "String" || name == "Vec" ? ty : nullptr;
}

// The checks of the signature and the body that refuse the function, and
// then the expansion.
macro_input::DResult<TokenBuffer> expand_function(Node function, size_t item_size, const macro_input::AttrArgs& args) {
  const syntax::Signature sig{syntax::ItemFn(std::as_const(function)).sig()};
  const Node* declared = sig.output();
  if (declared == nullptr) {
    return Diagnostic::error(syntax::node_span(sig.node()), "parse function requires return type");
  }
  const Node output = *declared;

  GULM_TRY_ASSIGN(const InputParam input, extract_input_ident_ty(function));
  if (const Node* text = certainly_not_the_input(input.ty)) {
    return Diagnostic::error(
        syntax::node_span(*text), "invalid type for parser input",
        "a parser takes the runtime's input, `&mut Gulm<…>`: make one where it is called, `p(&mut Gulm::new(text))`");
  }
  if (certainly_no_result(output)) {
    return Diagnostic::error(syntax::node_span(output), "a `parser` function must return a `Result`",
                             "declare `gulm::Result<T>`, or `Result<T, E>` with an error type of your own");
  }
  if (const Node* constness = sig.const_kw()) {
    return Diagnostic::error(constness->tok.span,
                             "a `parser` function cannot be `const`: its wrapper calls functions that are not `const`");
  }
  if (sig.async_kw() != nullptr) {
    if (const Node* await = first_await(*syntax::fn_body(syntax::ItemFn(std::as_const(function))))) {
      return Diagnostic::error(syntax::ExprAwait(*await).await_kw().tok.span,
                               "`.await` cannot be used in a `parser` function: the body runs in a closure, which is "
                               "not `async`");
    }
  }
  TokenBuffer input_tokens;
  input_tokens.push(input.ident);
  syntax::Result<Node> input_expr = syntax::parse_expr_all(input_tokens);
  if (!input_expr.ok()) {
    return Diagnostic::error(input.ident.span, "bad function: " + input_expr.error().message());
  }

  ParserTransformer transformer(std::move(input_expr).value(), output);
  transformer.visit_children(function);
  syntax::check_tree(function);
  if (transformer.too_deep()) return Diagnostic::error(*transformer.too_deep(), "nesting too deep");
  if (const std::optional<Span> at =
          too_deep_for_compiler(*syntax::fn_body(syntax::ItemFn(std::as_const(function))), kCompilerWrapper)) {
    return Diagnostic::error(*at, "nesting too deep");
  }

  TokenBuffer crate_prefix;
  crate_prefix.push(syntax::Token::ident(args.raw ? "crate" : "gulm", Span::call_site()));

  // The new function is printed as it is made: the allow attribute, the
  // function's attributes, `#[inline]` (unless they say how the function is
  // inlined), the rest of the function, and the new body in place of the
  // old one, which keeps its inner attributes at the top. (`# [ inline ]` is
  // a well-formed attribute and needs no check.)
  const syntax::ItemFn fn(function);
  Node* body = syntax::fn_body(fn);
  NodeList inner = syntax::take_inner_attrs(*body);
  Quote out;
  // The wrapper adds about 330 tokens, the rewriting some for each `?`.
  out.buffer().reserve(2 * item_size + 384);
  out.code<"# [ allow ( clippy :: all , clippy :: pedantic , clippy :: nursery ) ]">();
  bool inlined = has_inline_attribute(function);
  for (const Node& kid : syntax::children(function)) {
    // After the attributes, which come first.
    if (!inlined && kid.kind != NodeKind::Attr) {
      out.code<"# [ inline ]">();
      inlined = true;
    }
    if (&kid == body) {
      GULM_TRY(append_wrapped_body(out, function, *body, inner, input, crate_prefix, args, output));
    } else if (&kid == fn.block_fragment()) {
      // A body in an invisible group (a `$b:block` fragment) stays in it.
      out.buffer().push(kid.tok);
      for (const Node& k : syntax::children(kid)) {
        if (&k == body) {
          GULM_TRY(append_wrapped_body(out, function, *body, inner, input, crate_prefix, args, output));
        } else {
          out.node(k);
        }
      }
      out.buffer().push(syntax::Token::close(kid.tok.delim, kid.tok.span_close));
    } else {
      out.node(kid);
    }
  }
  return out.take();
}

}  // namespace

ParserExpansion expand_parser_item(const TokenBuffer& item, const macro_input::AttrArgs& args) {
  ParserExpansion result;
  const Span item_span = item.empty() ? Span::call_site() : item[0].span;
  auto refuse = [&](Diagnostic d) {
    if (std::optional<TokenBuffer> f = fallback_function(item, &d)) {
      result.item = std::move(*f);
      result.fatal.push_back(std::move(d));
    } else {
      result.errors.push_back(std::move(d));
    }
    return std::move(result);
  };

  syntax::Result<Node> parsed = syntax::parse_item_all(item);
  if (!parsed.ok()) {
    if (!begins_as_function(item)) {
      // (Its tokens do not read: nothing stands beside the error.)
      result.errors.push_back(Diagnostic::error(item_span, kNotFn));
      return result;
    }
    // The compiler read the item before it handed it over, and reported
    // what does not read in it; what it takes may be too deep for the
    // readers.
    syntax::ParseError error = std::move(parsed).error();
    if (error.message() == "nesting too deep") return refuse(Diagnostic::error(error.span(), "nesting too deep"));
    result.reported.push_back(Diagnostic(error));
    if (std::optional<TokenBuffer> f = fallback_function(item, nullptr)) result.item = std::move(*f);
    return result;
  }
  Node function = std::move(parsed).value();
  if (function.kind != NodeKind::ItemFn) {
    // Left as it is, for the rest of the program to see. (Appended to the
    // empty buffer rather than assigned, which is the same tokens and the
    // only assignment of a copy of a buffer in the unit: code compiled for
    // this line alone.)
    result.errors.push_back(Diagnostic::error(item_span, kNotFn));
    result.item.append(item);
    return result;
  }
  if (syntax::fn_body(syntax::ItemFn(std::as_const(function))) == nullptr) {
    const Node* semi = syntax::ItemFn(std::as_const(function)).semi();
    GULM_CHECK(semi != nullptr, "a function without a body ends in `;`");
    return refuse(Diagnostic::error(semi->tok.span, "a `parser` function needs a body"));
  }
  // The attribute once more: this expansion applies it, without the copy.
  for (size_t i = 0; i < syntax::attrs_of(std::as_const(function)).size();) {
    // (The attributes come first: the i-th is the i-th child.)
    const Node& attr = syntax::children(std::as_const(function)).begin()[i];
    if (parser_attribute_meta(attr) == nullptr) {
      ++i;
      continue;
    }
    result.errors.push_back(
        Diagnostic::error(syntax::node_span(attr), "the `parser` attribute is applied more than once"));
    syntax::erase_child(function, i);
  }
  macro_input::DResult<TokenBuffer> expanded = expand_function(std::move(function), item.size(), args);
  if (!expanded.ok()) return refuse(std::move(expanded).error());
  result.item = std::move(expanded).value();
  return result;
}

macro_input::DResult<TokenBuffer> parser_attribute(const TokenBuffer& item, const macro_input::AttrArgs& args) {
  ParserExpansion e = expand_parser_item(item, args);
  if (!e.errors.empty()) return std::move(e.errors.front());
  if (!e.fatal.empty()) return std::move(e.fatal.front());
  if (!e.reported.empty()) return std::move(e.reported.front());
  return std::move(e.item);
}

namespace {

bool is_parser_path(const Node& path) {
  const syntax::Path p(path);
  const bool leading_colons = syntax::is_global(p);
  // The names of the first two segments: a path of more names no macro.
  std::string_view segs[2];
  size_t count = 0;
  for (const Node& s : p.segments()) {
    const syntax::PathSegment seg(s);
    // A segment with generic arguments names no macro.
    if (syntax::segment_args(seg) != nullptr || count == 2) return false;
    segs[count++] = seg.name().text;
  }
  if (count == 1) return !leading_colons && segs[0] == "parser";
  return count == 2 && segs[1] == "parser" && (segs[0] == "gulm" || segs[0] == "gulm_codegen");
}

}  // namespace

const Node* parser_attribute_meta(const Node& attr) {
  // Outer attributes only: `#` and the bracket group.
  if (attr.kind != NodeKind::Attr) return nullptr;
  const syntax::Attr a(attr);
  if (a.inner()) return nullptr;
  const Node* meta = syntax::attr_meta(a);
  if (meta == nullptr || (meta->kind != NodeKind::MetaPath && meta->kind != NodeKind::MetaList)) return nullptr;
  const Node* path = syntax::meta_path(*meta);
  return path != nullptr && is_parser_path(*path) ? meta : nullptr;
}

}  // namespace gulm::expand
