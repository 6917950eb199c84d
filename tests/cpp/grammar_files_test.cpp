// The grammar cases kept as files, one case a file, under
// tests/grammar/READER/:
//
//   NAME.rs     the input, read whole by the directory's reader
//   NAME.tree   what the reader must build, rendered as grammar_print.h
//               renders it; the tree must also print back to the very tokens
//               that were read (except in expr_spine/, which shows only the
//               kinds down the leftmost spine)
//   NAME.error  or: the error the reader must give, its message on the
//               first line and `at LINE:COL` (or `at call site`) on the next
//
// Each case is a test of its own, `GrammarFile.Reads/READER_NAME`
// (`--gtest_filter='*/expr_casts_01'`). With GULM_BLESS=1 a case writes what
// the reader gives into its expected file instead of comparing, and removes
// the other kind of expected file if the outcome changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "grammar_print.h"
#include "syntax/read/grammar.h"
#include "syntax/tree/stream.h"
#include "testing.h"

namespace gulm::syntax {
namespace {

namespace fs = std::filesystem;

struct Reader {
  const char* dir;
  Result<Node> (*read)(const TokenBuffer&);
  std::string (*render)(const Node&);
  bool round_trip;
};

const Reader kReaders[] = {
    {"expr", parse_expr_all, [](const Node& n) { return ShapePrinter().run(n); }, true},
    {"block", parse_block_all, [](const Node& n) { return ShapePrinter().run(n); }, true},
    {"expr_spine", parse_expr_all, spine, false},
    {"type", parse_type_all, shape, true},
    {"pat", [](const TokenBuffer& t) { return parse_all(t, [](ParseStream& s) { return parse_pat(s); }); }, shape,
     true},
    {"item", parse_item_all, [](const Node& n) { return std::string(kind_name(n.kind)) + "\n" + layout(n); }, true},
};

struct Case {
  const Reader* reader;
  fs::path input;  // NAME.rs
  std::string name;
};

// gtest prints a failing case's parameter by this.
void PrintTo(const Case& c, std::ostream* os) { *os << c.input.string(); }

const fs::path kRoot = fs::path(GULM_SOURCE_DIR) / "tests" / "grammar";

std::vector<Case> all_cases() {
  std::vector<Case> out;
  for (const Reader& r : kReaders) {
    std::vector<fs::path> inputs;
    for (const auto& e : fs::directory_iterator(kRoot / r.dir))
      if (e.path().extension() == ".rs") inputs.push_back(e.path());
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path& p : inputs) out.push_back({&r, p, std::string(r.dir) + "_" + p.stem().string()});
  }
  return out;
}

// A file's text without the one line end that closes it.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text << '\n'; }

class GrammarFile : public ::testing::TestWithParam<Case> {};

TEST_P(GrammarFile, Reads) {
  const Case& c = GetParam();
  const std::string src = read_file(c.input);
  SCOPED_TRACE(c.input.string() + ": " + src);
  SourceMap map;
  TokenBuffer toks = lex_or_die(src, map);
  Result<Node> r = c.reader->read(toks);

  fs::path tree = c.input, error = c.input;
  tree.replace_extension(".tree");
  error.replace_extension(".error");
  const char* bless = std::getenv("GULM_BLESS");
  if (bless != nullptr && std::string(bless) == "1") {
    if (r.ok()) {
      write_file(tree, c.reader->render(*r));
      fs::remove(error);
    } else {
      write_file(error, r.error().message() + "\nat " + map.at(r.error().span()));
      fs::remove(tree);
    }
    return;
  }

  if (fs::exists(tree)) {
    ASSERT_TRUE(r.ok()) << r.error().message() << " at " << map.at(r.error().span());
    EXPECT_EQ(c.reader->render(*r), read_file(tree));
    if (c.reader->round_trip) {
      EXPECT_TRUE(same_tokens(print(*r), toks, true)) << node_text(*r);
    }
  } else if (fs::exists(error)) {
    ASSERT_FALSE(r.ok()) << node_text(*r);
    EXPECT_EQ(r.error().message() + "\nat " + map.at(r.error().span()), read_file(error));
  } else {
    ADD_FAILURE() << "neither " << tree.filename() << " nor " << error.filename()
                  << " is there; run with GULM_BLESS=1 to write one";
  }
}

INSTANTIATE_TEST_SUITE_P(, GrammarFile, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Every file of a reader's directory belongs to a case: an expected file
// whose input was renamed or removed would otherwise be left untested.
TEST(GrammarFiles, EveryExpectedFileHasItsInput) {
  for (const Reader& r : kReaders) {
    for (const auto& e : fs::directory_iterator(kRoot / r.dir)) {
      const fs::path& p = e.path();
      if (p.extension() == ".rs") continue;
      EXPECT_TRUE(p.extension() == ".tree" || p.extension() == ".error") << p;
      fs::path input = p;
      EXPECT_TRUE(fs::exists(input.replace_extension(".rs"))) << p;
    }
  }
}

}  // namespace
}  // namespace gulm::syntax
