// Round trip over real Rust code: every file of a source tree is lexed,
// read as a file, printed, and compared token by token with what was read
// (text, spacing, delimiters and the span, hence line:column, of each token).
//
// The tree is the one named by GULM_CORPUS_DIR, else the crate sources that
// Debian's librust-*-dev packages install. Without either the test is
// skipped.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "syntax/grammar.h"
#include "syntax/lexer.h"
#include "syntax/node.h"

namespace gulm::syntax {
namespace {

namespace fs = std::filesystem;

// Files that the compiler itself refuses, with the reason; matched by the
// end of their path.
struct Excused {
  const char* path_end;
  const char* reason;
};
constexpr Excused kExcused[] = {
    {"/src/features_check/error.rs",
     "its only content is a string literal: the crate loads it as a module only to stop the build "
     "with an error when no allocation feature is selected"},
};

const char* excuse_for(const std::string& path) {
  for (const Excused& e : kExcused) {
    const std::string end = e.path_end;
    if (path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0) {
      return e.reason;
    }
  }
  return nullptr;
}

std::string corpus_dir() {
  const char* env = std::getenv("GULM_CORPUS_DIR");
  return env && *env ? env : "/usr/share/cargo/registry";
}

std::vector<std::string> rust_files(const std::string& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       it != end; it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec) && it->path().extension() == ".rs") out.push_back(it->path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The first token where two buffers differ, as text for the message.
std::string first_difference(const TokenBuffer& a, const TokenBuffer& b, const SourceMap& map) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    TokenBuffer x, y;
    x.push(a[i]);
    y.push(b[i]);
    if (!same_tokens(x, y, true)) {
      return "token " + std::to_string(i) + " at " + map.at(a[i].span) + ": read `" + to_string(x) +
             "`, printed `" + to_string(y) + "` at " + map.at(b[i].span);
    }
  }
  return "read " + std::to_string(a.size()) + " tokens, printed " + std::to_string(b.size());
}

TEST(RoundTrip, CorpusPrintsBackEveryToken) {
  const std::string root = corpus_dir();
  std::error_code ec;
  // CI installs the corpus; anywhere else it is optional.
  const bool required = std::getenv("CI") != nullptr;
  if (!fs::is_directory(root, ec)) {
    if (required) FAIL() << "no corpus at " << root;
    GTEST_SKIP() << "no corpus at " << root;
  }
  const std::vector<std::string> files = rust_files(root);
  if (files.empty()) {
    if (required) FAIL() << "no .rs files under " << root;
    GTEST_SKIP() << "no .rs files under " << root;
  }

  size_t tokens = 0;
  size_t excused = 0;
  std::vector<std::string> failures;
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    SourceMap map;
    Result<TokenBuffer> lexed = lex(text.str(), map);
    std::string failure;
    if (!lexed.ok()) {
      failure = "lexing: " + lexed.error().message();
    } else {
      tokens += lexed->size();
      Result<Node> file = parse_file_all(*lexed);
      if (!file.ok()) {
        failure = map.at(file.error().span()) + ": " + file.error().message();
      } else {
        TokenBuffer printed = print(*file);
        if (!same_tokens(*lexed, printed, true)) failure = first_difference(*lexed, printed, map);
      }
    }
    if (failure.empty()) continue;
    if (excuse_for(path)) {
      ++excused;
      continue;
    }
    failures.push_back(path + ": " + failure);
  }

  std::cout << "round trip: " << files.size() << " files, " << tokens << " tokens, " << failures.size()
            << " failed, " << excused << " excused\n";
  for (const Excused& e : kExcused) std::cout << "  excused *" << e.path_end << ": " << e.reason << "\n";
  std::string list;
  for (const std::string& f : failures) list += "  " + f + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " files do not round-trip:\n" << list;
}

}  // namespace
}  // namespace gulm::syntax
