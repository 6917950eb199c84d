// Throughput of the syntax facility over real Rust code: lexing, reading
// whole files into syntax trees, and printing the trees back to tokens, in
// tokens per second on one core.
//
// The corpus is the tree named by GULM_CORPUS_DIR, else the crate sources
// that Debian's librust-*-dev packages install; files that do not lex or
// parse are left out.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "syntax/read/grammar.h"
#include "syntax/lex/lexer.h"
#include "syntax/tree/node.h"

namespace {

using namespace gulm::syntax;
namespace fs = std::filesystem;

struct Corpus {
  std::vector<std::string> sources;
  std::vector<TokenBuffer> tokens;
  NodeList files;
  size_t token_count = 0;
};

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus c;
    const char* env = std::getenv("GULM_CORPUS_DIR");
    const std::string root = env && *env ? env : "/usr/share/cargo/registry";
    std::vector<std::string> paths;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end; it != end;
         it.increment(ec)) {
      if (ec) break;
      if (it->is_regular_file(ec) && it->path().extension() == ".rs") paths.push_back(it->path().string());
    }
    std::sort(paths.begin(), paths.end());
    for (const std::string& p : paths) {
      std::ifstream in(p, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      SourceMap map;
      Result<TokenBuffer> toks = lex(text.str(), map);
      if (!toks.ok()) continue;
      Result<Node> file = parse_file_all(*toks);
      if (!file.ok()) continue;
      c.token_count += toks->size();
      c.sources.push_back(text.str());
      c.tokens.push_back(std::move(toks).value());
      c.files.push_back(std::move(file).value());
    }
    return c;
  }();
  return c;
}

void report(benchmark::State& state, size_t tokens) {
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["files"] = static_cast<double>(corpus().files.size());
}

// The whole road: source text to tokens, tokens to trees, trees to tokens.
void BM_LexParsePrint(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.sources.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  for (auto _ : state) {
    size_t printed = 0;
    for (const std::string& src : c.sources) {
      SourceMap map;
      Result<TokenBuffer> toks = lex(src, map);
      Result<Node> file = parse_file_all(*toks);
      TokenBuffer out;
      out.reserve(toks->size());
      print(*file, out);
      printed += out.size();
    }
    benchmark::DoNotOptimize(printed);
  }
  report(state, c.token_count);
}
BENCHMARK(BM_LexParsePrint)->Unit(benchmark::kMillisecond);

void BM_Lex(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    for (const std::string& src : c.sources) {
      SourceMap map;
      Result<TokenBuffer> toks = lex(src, map);
      benchmark::DoNotOptimize(toks);
    }
  }
  report(state, c.token_count);
}
BENCHMARK(BM_Lex)->Unit(benchmark::kMillisecond);

void BM_Parse(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    for (const TokenBuffer& toks : c.tokens) {
      Result<Node> file = parse_file_all(toks);
      benchmark::DoNotOptimize(file);
    }
  }
  report(state, c.token_count);
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_Print(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    for (const Node& file : c.files) {
      TokenBuffer out;
      print(file, out);
      benchmark::DoNotOptimize(out);
    }
  }
  report(state, c.token_count);
}
BENCHMARK(BM_Print)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
