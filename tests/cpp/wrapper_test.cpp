// The attribute driver prints the new body straight from the wrapper's
// tokens instead of reading them back as a block. These check it against
// the reference: the function with the block of `wrapping_fn_block` in
// place of its body, printed.
#include <gtest/gtest.h>

#include <string>

#include "expand/input_param.h"
#include "expand/parser_attribute.h"
#include "expand/transformer.h"
#include "expand/wrapper.h"
#include "macro_input/attr_args.h"
#include "syntax/read/grammar.h"
#include "syntax/views/views.h"
#include "syntax/lex/lexer.h"
#include "syntax/quote/quote.h"
#include "testing.h"

namespace gulm::expand {
namespace {

using diagnostic::Diagnostic;
using macro_input::AttrArgs;
using syntax::Node;
using syntax::NodeKind;
using syntax::Quote;
using syntax::SourceMap;
using syntax::Span;
using syntax::Token;
using syntax::TokenBuffer;

// The tokens of `src` numbered as the bridge numbers the host's literals
// and groups, so that the comparisons below see whether those numbers
// survive.
TokenBuffer host_tokens(std::string_view src, SourceMap& map) {
  TokenBuffer t = syntax::lex_or_die(src, map);
  uint32_t next = 0;
  for (Token& k : t.tokens_mut()) {
    if (k.is_open() || k.is_literal()) k.host_index = next++;
  }
  return t;
}

// "" when both hold the same tokens with the same spans and host numbers;
// else the first difference.
std::string token_difference(const TokenBuffer& a, const TokenBuffer& b) {
  if (!syntax::same_tokens(a, b, true)) return "tokens:\n  " + syntax::to_string(a) + "\nvs\n  " + syntax::to_string(b);
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].host_index != b[i].host_index) return "host number of token " + std::to_string(i);
  }
  return "";
}

AttrArgs read_args(std::string_view src, SourceMap& map) {
  auto r = syntax::parse_all(syntax::lex_or_die(src, map), macro_input::stream_parse<AttrArgs>);
  EXPECT_TRUE(r.ok()) << src;
  return r.ok() ? std::move(r).value() : AttrArgs{};
}

// The expansion put together from the pieces: the function rewritten, the
// block of `wrapping_fn_block` with the body's inner attributes at its top
// in place of the body, `#[inline]` after the outer attributes.
macro_input::DResult<TokenBuffer> reference(const TokenBuffer& item, const AttrArgs& args) {
  auto parsed = syntax::parse_item_all(item);
  if (!parsed.ok()) return Diagnostic::error(Span::call_site(), "reference: " + parsed.error().message());
  Node function = std::move(parsed).value();
  const Node output = *syntax::Signature(syntax::ItemFn(std::as_const(function)).sig()).output();
  GULM_TRY_ASSIGN(const InputParam input, extract_input_ident_ty(function));
  TokenBuffer input_tokens;
  input_tokens.push(input.ident);
  ParserTransformer transformer(*syntax::parse_expr_all(input_tokens), output);
  transformer.visit_children(function);
  TokenBuffer root;
  root.push(Token::ident(args.raw ? "crate" : "gulm"));
  GULM_TRY_ASSIGN(Node block, wrapping_fn_block(function, root, args, output));

  Node* body = syntax::fn_body(syntax::ItemFn(function));
  Node& old_group = body->kids[0];
  Node& new_group = block.kids[0];
  size_t n = 0;
  while (old_group.is_group() && n < old_group.kids.size() && old_group.kids[n].kind == NodeKind::Attr) ++n;
  new_group.kids.insert(new_group.kids.begin(), old_group.kids.begin(), old_group.kids.begin() + std::ptrdiff_t(n));
  *body = std::move(block);

  Quote out;
  out.code<"# [ allow ( clippy :: all , clippy :: pedantic , clippy :: nursery ) ]">();
  const size_t after_attrs = syntax::attrs_of(function).size();
  for (size_t i = 0; i < function.kids.size(); ++i) {
    if (i == after_attrs) out.code<"# [ inline ]">();
    out.node(function.kids[i]);
  }
  return out.take();
}

TEST(Wrapper, PrintedBodyIsTheBlockOfWrappingFnBlock) {
  const std::string deep = std::string(400, '(') + "x" + std::string(400, ')');
  const std::string functions[] = {
      "fn f ( input : & mut Gulm < I > ) -> Result < u8 , I > { digit ( ) ? ; Ok ( 1 ) }",
      "/// d\n#[a] pub(crate) fn r#match<'a, T: Tr>(i: &'a mut dyn Input<T>) -> impl Tr + 'a where T: Copy "
      "{ #![allow(x)] #![doc = \"y\"] let x = switch! { a() => 1, _ => 2 }; x }",
      "async unsafe extern \"C\" fn g(input: &mut <X as Y>::Z, b: u8) -> Vec<Vec<u8>> { }",
      "fn h(inp: &(dyn A + Send), ) -> fn(u8) -> u8 { { inner(\"s\")?; fn nested() {} } }",
      // Deep enough that the block is read back before it is printed.
      "fn d(input: &mut G) -> R { " + deep + " }",
  };
  const char* arguments[] = {"", "raw", "rewind", "peek", "rewind, peek", "raw, rewind, peek"};
  for (const std::string& f : functions) {
    for (const char* a : arguments) {
      SourceMap map;
      const TokenBuffer item = host_tokens(f, map);
      const AttrArgs args = read_args(a, map);
      auto want = reference(item, args);
      ASSERT_TRUE(want.ok()) << f << " (" << a << "): " << want.error().message;
      auto got = parser_attribute(item, args);
      ASSERT_TRUE(got.ok()) << f << " (" << a << "): " << got.error().message;
      EXPECT_EQ(token_difference(*got, *want), "") << f << " (" << a << ")";
    }
  }
}

// A body in an invisible group (a `$b:block` fragment) stays in it.
TEST(Wrapper, BodyInAnInvisibleGroup) {
  SourceMap map;
  const TokenBuffer plain = host_tokens("#[a] fn f ( input : & mut G ) -> R { #![b] x }", map);
  TokenBuffer item;
  const size_t body = plain.size() - 8;  // `{ # ! [ b ] x }`
  for (size_t i = 0; i < body; ++i) item.push(plain[i]);
  const size_t open = item.open_group(syntax::Delimiter::None);
  for (size_t i = body; i < plain.size(); ++i) item.push(plain[i]);
  item.close_group(open);
  for (const char* a : {"", "raw, rewind"}) {
    const AttrArgs args = read_args(a, map);
    auto want = reference(item, args);
    ASSERT_TRUE(want.ok()) << want.error().message;
    auto got = parser_attribute(item, args);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(token_difference(*got, *want), "") << a;
    size_t invisible = 0;
    for (const Token& t : got->tokens()) invisible += t.is_open(syntax::Delimiter::None);
    EXPECT_EQ(invisible, 1u) << a;
  }
}

// A body nested so deep that the grammar refuses it once it stands inside
// the wrapper: the error of the block read back, at the function.
TEST(Wrapper, TooDeepForTheWrapper) {
  for (int depth : {syntax::kMaxDepth - 3, syntax::kMaxDepth - 2}) {
    SourceMap map;
    // (A chain of `!`, a level of the tree each, which the rewriting walks
    // down; parentheses take two.)
    std::string nots;
    for (int i = 0; i < depth; ++i) nots += "! ";
    const std::string src = "  fn f ( input : & mut G ) -> R { " + nots + "x }";
    const TokenBuffer item = syntax::lex_or_die(src, map);
    ASSERT_TRUE(syntax::parse_item_all(item).ok()) << depth;
    auto got = parser_attribute(item, AttrArgs{});
    ASSERT_FALSE(got.ok()) << depth;
    // At the deepest token that the readers reached, in the chain.
    EXPECT_EQ(got.error().message, "nesting too deep");
    const std::string at = map.at(got.error().spans.at(0));
    EXPECT_GT(std::stoul(at.substr(2)), 40u) << at;
    auto want = reference(item, AttrArgs{});
    ASSERT_FALSE(want.ok()) << depth;
    EXPECT_EQ(want.error().message, got.error().message);
  }
}

}  // namespace
}  // namespace gulm::expand
