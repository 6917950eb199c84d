// Cost of each stage of the C++ core on parser-style functions, per token:
// lexing and reading them, the body rewriter, the wrapper, the whole
// `parser` attribute, printing, the bridge's wire decoding and encoding, and
// the C entry that the Rust layer calls (decode, expand, encode).
//
// The functions are generated here, in the shape that
// bench/expansion/gen.py writes for the end-to-end benchmark:
//
//   pub fn pN(input: &mut Gulm<&str>) -> Result<u32> {
//       let a0 = digit()?;                            // ┐
//       tag("kN")?;                                   // │ one block,
//       let n0 = a0.to_digit(10).map(|d| d + 0);      // ┘ 34 tokens
//       …
//       Ok(n0.unwrap_or(N))
//   }
//
// The argument of the per-function benchmarks is the number of blocks (one
// block makes a function of about 60 tokens); that of the file benchmarks is
// the number of one-block functions. Items processed are the input's tokens
// (every delimiter counted), so items/s is tokens per second and the
// scaling runs show whether the cost per token stays flat as the input
// grows.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "expand/entry.h"
#include "expand/input_param.h"
#include "expand/parser_attribute.h"
#include "expand/transformer.h"
#include "expand/wrapper.h"
#include "host/bridge.h"
#include "host/entry.h"
#include "macro_input/attr_args.h"
#include "syntax/read/grammar.h"
#include "syntax/views/views.h"
#include "syntax/lex/lexer.h"
#include "syntax/tree/node.h"
#include "syntax/quote/quote.h"
#include "../tests/cpp/host_wire.h"

namespace {

using namespace gulm::syntax;
using gulm::expand::ParserTransformer;

std::string block(int i, int j) {
  const std::string J = std::to_string(j);
  switch ((i + j) % 3) {
    case 0:
      return "    let a" + J + " = digit()?;\n    tag(\"k" + std::to_string(i) + "\")?;\n    let n" + J + " = a" + J +
             ".to_digit(10).map(|d| d + " + J + ");\n";
    case 1:
      return "    let a" + J + " = alpha()?;\n    char_(',')?;\n    let n" + J + " = a" + J +
             ".to_digit(36).map(|d| d * " + J + ");\n";
    default:
      return "    let a" + J + " = digit()?;\n    whitespace()?;\n    let n" + J + " = a" + J +
             ".to_digit(8).map(|d| d ^ " + J + ");\n";
  }
}

// One parser function with `blocks` blocks, without its attribute (the
// compiler hands the attribute macro the item without it).
std::string function_source(int i, int blocks) {
  std::string s = "pub fn p" + std::to_string(i) + "(input: &mut Gulm<&str>) -> Result<u32> {\n";
  for (int j = 0; j < blocks; ++j) s += block(i, j);
  return s + "    Ok(n" + std::to_string(blocks - 1) + ".unwrap_or(" + std::to_string(i) + "))\n}\n";
}

std::string file_source(int functions) {
  std::string s = "use gulm::{alpha, char_, digit, tag, whitespace, Gulm, Result};\n";
  for (int i = 0; i < functions; ++i) s += "#[gulm::parser]\n" + function_source(i, 1);
  return s;
}

TokenBuffer lex_or_abort(const std::string& src) {
  SourceMap map;
  Result<TokenBuffer> r = lex(src, map);
  if (!r.ok()) {
    std::fprintf(stderr, "core_bench: generated source does not lex: %s\n", r.error().message().c_str());
    std::abort();
  }
  return std::move(r).value();
}

Node parse_item_or_abort(const TokenBuffer& t) {
  Result<Node> r = parse_item_all(t);
  if (!r.ok()) {
    std::fprintf(stderr, "core_bench: generated function does not parse: %s\n", r.error().message().c_str());
    std::abort();
  }
  return std::move(r).value();
}

using gulm::testing::host_wire;

// Everything one function size needs, built once per benchmark.
struct Fixture {
  TokenBuffer tokens;  // the item as the lexer gives it
  Node item;           // the item as read
  Node input;          // `input`, the rewriter's input expression
  Node output;         // `Result<u32>`
  std::string wire;    // `tokens` in the host's wire form

  explicit Fixture(int blocks) {
    tokens = lex_or_abort(function_source(7, blocks));
    item = parse_item_or_abort(tokens);
    input = *parse_expr_all(lex_or_abort("input"));
    output = *parse_type_all(lex_or_abort("Result<u32>"));
    wire = host_wire(tokens);
  }
  int64_t size() const { return int64_t(tokens.size()); }
};

void per_token(benchmark::State& state, int64_t tokens) {
  state.SetItemsProcessed(state.iterations() * tokens);
  state.counters["tokens"] = double(tokens);
}

// --- reading ---------------------------------------------------------------

void BM_Lex(benchmark::State& state) {
  const std::string src = file_source(int(state.range(0)));
  const int64_t n = int64_t(lex_or_abort(src).size());
  for (auto _ : state) {
    SourceMap map;
    Result<TokenBuffer> r = lex(src, map);
    benchmark::DoNotOptimize(r);
  }
  per_token(state, n);
  state.SetBytesProcessed(state.iterations() * int64_t(src.size()));
}
BENCHMARK(BM_Lex)->RangeMultiplier(8)->Range(16, 2048);

void BM_ParseFile(benchmark::State& state) {
  const TokenBuffer t = lex_or_abort(file_source(int(state.range(0))));
  if (!parse_file_all(t).ok()) return state.SkipWithError("generated file does not parse");
  for (auto _ : state) {
    Result<Node> r = parse_file_all(t);
    benchmark::DoNotOptimize(r);
  }
  per_token(state, int64_t(t.size()));
}
BENCHMARK(BM_ParseFile)->RangeMultiplier(8)->Range(16, 2048);

void BM_ParseItem(benchmark::State& state) {
  const Fixture f(int(state.range(0)));
  for (auto _ : state) {
    Result<Node> r = parse_item_all(f.tokens);
    benchmark::DoNotOptimize(r);
  }
  per_token(state, f.size());
}
BENCHMARK(BM_ParseItem)->RangeMultiplier(8)->Range(1, 512);

// --- the attribute's stages ------------------------------------------------

// The deep copy that BM_Rewrite makes before each run, alone.
void BM_NodeCopy(benchmark::State& state) {
  const Fixture f(int(state.range(0)));
  for (auto _ : state) {
    Node copy = f.item;
    benchmark::DoNotOptimize(copy);
  }
  per_token(state, f.size());
}
BENCHMARK(BM_NodeCopy)->RangeMultiplier(8)->Range(1, 512);

// One ParserTransformer over the whole function item (it rewrites in place,
// so each run works on a fresh copy: subtract BM_NodeCopy).
void BM_Rewrite(benchmark::State& state) {
  const Fixture f(int(state.range(0)));
  for (auto _ : state) {
    Node copy = f.item;
    ParserTransformer t(f.input, f.output);
    t.visit(copy);
    benchmark::DoNotOptimize(copy);
  }
  per_token(state, f.size());
}
BENCHMARK(BM_Rewrite)->RangeMultiplier(8)->Range(1, 512);

// The new body around an already rewritten function.
void BM_Wrap(benchmark::State& state) {
  const Fixture f(int(state.range(0)));
  Node rewritten = f.item;
  ParserTransformer t(f.input, f.output);
  t.visit(rewritten);
  TokenBuffer prefix;
  prefix.push(Token::ident("gulm"));
  const gulm::macro_input::AttrArgs args;
  for (auto _ : state) {
    auto block = gulm::expand::wrapping_fn_block(rewritten, prefix, args, f.output);
    benchmark::DoNotOptimize(block);
  }
  per_token(state, f.size());
}
BENCHMARK(BM_Wrap)->RangeMultiplier(8)->Range(1, 512);

// The same block as the attribute makes it: its tokens, printed around the
// body, without building a tree or reading them back.
void BM_WrapTokens(benchmark::State& state) {
  const Fixture f(int(state.range(0)));
  Node rewritten = f.item;
  ParserTransformer t(f.input, f.output);
  t.visit(rewritten);
  TokenBuffer prefix;
  prefix.push(Token::ident("gulm"));
  const gulm::macro_input::AttrArgs args;
  const auto input = gulm::expand::extract_input_ident_ty(rewritten);
  if (!input.ok()) return state.SkipWithError("no input parameter");
  Node& body = *gulm::syntax::fn_body(gulm::syntax::ItemFn(rewritten));
  const NodeList inner;
  for (auto _ : state) {
    gulm::syntax::Quote q;
    auto r = gulm::expand::append_wrapped_body(q, rewritten, body, inner, input.value(), prefix, args, f.output);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(q.buffer());
  }
  per_token(state, f.size());
}
BENCHMARK(BM_WrapTokens)->RangeMultiplier(8)->Range(1, 512);

// Tokens in, tokens out: read, check, rewrite, wrap, print.
void BM_ParserAttribute(benchmark::State& state) {
  const Fixture f(int(state.range(0)));
  const gulm::macro_input::AttrArgs args;
  if (!gulm::expand::parser_attribute(f.tokens, args).ok()) return state.SkipWithError("expansion failed");
  for (auto _ : state) {
    auto out = gulm::expand::parser_attribute(f.tokens, args);
    benchmark::DoNotOptimize(out);
  }
  per_token(state, f.size());
}
BENCHMARK(BM_ParserAttribute)->RangeMultiplier(8)->Range(1, 512);

// The same through the entry that also reads the (empty) arguments.
void BM_ParserEntry(benchmark::State& state) {
  const Fixture f(int(state.range(0)));
  const TokenBuffer no_args;
  for (auto _ : state) {
    TokenBuffer out = gulm::expand::parser_entry(no_args, f.tokens);
    benchmark::DoNotOptimize(out);
  }
  per_token(state, f.size());
}
BENCHMARK(BM_ParserEntry)->RangeMultiplier(8)->Range(1, 512);

void BM_Print(benchmark::State& state) {
  const Fixture f(int(state.range(0)));
  for (auto _ : state) {
    TokenBuffer out = print(f.item);
    benchmark::DoNotOptimize(out);
  }
  per_token(state, f.size());
}
BENCHMARK(BM_Print)->RangeMultiplier(8)->Range(1, 512);

// --- the bridge --------------------------------------------------------------

void BM_BridgeDecode(benchmark::State& state) {
  const Fixture f(int(state.range(0)));
  const auto* data = reinterpret_cast<const uint8_t*>(f.wire.data());
  for (auto _ : state) {
    gulm::host::Numbering n;
    auto t = gulm::host::decode_tokens(data, f.wire.size(), n);
    benchmark::DoNotOptimize(t);
  }
  per_token(state, f.size());
  state.SetBytesProcessed(state.iterations() * int64_t(f.wire.size()));
}
BENCHMARK(BM_BridgeDecode)->RangeMultiplier(8)->Range(1, 512);

// Encoding the expansion of the decoded item, with the groups that came
// through unchanged handed back by number (per input token).
void BM_BridgeEncode(benchmark::State& state) {
  const Fixture f(int(state.range(0)));
  gulm::host::Numbering n;
  const TokenBuffer no_args;
  const auto item = gulm::host::decode_tokens(reinterpret_cast<const uint8_t*>(f.wire.data()), f.wire.size(), n);
  if (!item) return state.SkipWithError("wire form does not decode");
  const TokenBuffer out = gulm::expand::parser_entry(no_args, *item);
  for (auto _ : state) {
    std::string wire = gulm::host::encode_tokens(out, {&no_args, &*item});
    benchmark::DoNotOptimize(wire);
  }
  per_token(state, f.size());
  state.counters["out_tokens"] = double(out.size());
}
BENCHMARK(BM_BridgeEncode)->RangeMultiplier(8)->Range(1, 512);

// The whole C++ side of one attribute call, as the Rust layer makes it.
void BM_CEntry(benchmark::State& state) {
  const Fixture f(int(state.range(0)));
  const auto* data = reinterpret_cast<const uint8_t*>(f.wire.data());
  for (auto _ : state) {
    uint8_t* out = nullptr;
    size_t out_len = 0;
    const int rc = gulm_codegen_expand(0, nullptr, 0, data, f.wire.size(), &out, &out_len);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(out);
    gulm_codegen_free(out);
  }
  per_token(state, f.size());
}
BENCHMARK(BM_CEntry)->RangeMultiplier(8)->Range(1, 512);

}  // namespace

BENCHMARK_MAIN();
