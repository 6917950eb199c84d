// Round trip over real Rust code: every file of a fixed list of crate
// sources is lexed, read as a file, printed, and compared token by token
// with what was read (text, spacing, delimiters and the span, hence
// line:column, of each token).
//
// The crates are looked up under GULM_CORPUS_DIR, else where Debian's
// librust-*-dev packages install them. Other crates installed there are
// not read, so the verdict does not depend on what else the machine has;
// `tools/gulm_roundtrip` reads all of them. Under CI every listed crate
// must be present; elsewhere missing ones are left out, and the test is
// skipped when none is there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "syntax/lex/round_trip.h"

namespace gulm::syntax {
namespace {

namespace fs = std::filesystem;

// The crate sources that `.ci/run` installs: those of the packages it names
// and of what they depend on. The second group is code that uses `async`
// heavily (blocks and closures in statement and tail position).
constexpr const char* kCrates[] = {
    "ahash-0.7.6",
    "arbitrary-1.1.3",
    "atomic-0.5.1",
    "autocfg-1.1.0",
    "blobby-0.3.1",
    "block-buffer-0.10.2",
    "bumpalo-3.12.0",
    "bytecheck-0.6.9",
    "bytecheck_derive-0.6.9",
    "cc-1.0.73",
    "cfg-if-1.0.0",
    "chrono-0.4.23",
    "compiler_builtins-0.1.70",
    "const-random-0.1.13",
    "const-random-macro-0.1.13",
    "cpufeatures-0.2.4",
    "crossbeam-channel-0.5.6",
    "crossbeam-deque-0.8.1",
    "crossbeam-epoch-0.9.13",
    "crossbeam-utils-0.8.12",
    "crunchy-0.2.2",
    "crypto-common-0.1.3",
    "ctor-0.1.26",
    "derive_arbitrary-1.1.3",
    "digest-0.10.5",
    "either-1.6.1",
    "erased-serde-0.3.23",
    "generic-array-0.14.4",
    "getrandom-0.2.8",
    "hashbrown-0.12.3",
    "iana-time-zone-0.1.53",
    "indexmap-1.9.2",
    "itertools-0.10.3",
    "js-sys-0.3.60",
    "lazy_static-1.4.0",
    "libc-0.2.139",
    "libm-0.2.1",
    "lock_api-0.4.9",
    "log-0.4.17",
    "md-0.10.1",
    "md5-asm-0.5.0",
    "memoffset-0.6.5",
    "num-integer-0.1.44",
    "num-traits-0.2.15",
    "num_cpus-1.14.0",
    "once_cell-1.17.0",
    "owning_ref-0.4.1",
    "parking_lot_core-0.9.3",
    "ppv-lite86-0.2.16",
    "proc-macro-hack-0.5.19",
    "proc-macro2-1.0.47",
    "ptr_meta-0.1.4",
    "ptr_meta_derive-0.1.4",
    "quickcheck-1.0.3",
    "quote-1.0.21",
    "rand-0.8.5",
    "rand_chacha-0.3.1",
    "rand_core-0.6.3",
    "rayon-1.6.1",
    "rayon-core-1.10.1",
    "regex-syntax-0.6.27",
    "rend-0.4.0",
    "rkyv-0.7.39",
    "rkyv_derive-0.7.39",
    "rustc-serialize-0.3.24",
    "rustc-std-workspace-core-1.0.0",
    "scopeguard-1.1.0",
    "seahash-4.1.0",
    "serde-1.0.152",
    "serde_derive-1.0.152",
    "serde_fmt-1.0.1",
    "sha1-0.10.1",
    "sha1-asm-0.5.1",
    "slog-2.5.2",
    "smallvec-1.9.0",
    "spin-0.9.5",
    "stable_deref_trait-1.2.0",
    "subtle-2.4.1",
    "sval-1.0.0-alpha.5",
    "syn-1.0.107",
    "tiny-keccak-2.0.2",
    "tinyvec-1.6.0",
    "tinyvec_macros-0.1.0",
    "typenum-1.16.0",
    "unicode-ident-1.0.0",
    "uuid-1.2.1",
    "value-bag-1.0.0-alpha.9",
    "version_check-0.9.4",
    "wasm-bindgen-0.2.83",
    "wasm-bindgen-backend-0.2.83",
    "wasm-bindgen-macro-0.2.83",
    "wasm-bindgen-macro-support-0.2.83",
    "wasm-bindgen-shared-0.2.83",
    // async
    "async-executor-1.5.0",
    "async-io-1.11.0",
    "async-lock-2.6.0",
    "async-process-1.6.0",
    "async-std-1.12.0",
    "async-task-4.3.0",
    "futures-0.3.21",
    "futures-util-0.3.21",
    "hyper-0.14.19",
    "tokio-1.24.2",
    "tokio-util-0.7.3",
    "tracing-attributes-0.1.23",
};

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

void add_rust_files(const fs::path& root, std::vector<std::string>& out) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end; it != end;
       it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec) && it->path().extension() == ".rs") out.push_back(it->path().string());
  }
}

TEST(RoundTrip, CorpusPrintsBackEveryToken) {
  const fs::path root = corpus_dir();
  const bool required = std::getenv("CI") != nullptr;
  std::vector<std::string> missing;
  std::vector<std::string> files;
  for (const char* crate : kCrates) {
    std::error_code ec;
    if (fs::is_directory(root / crate, ec)) {
      add_rust_files(root / crate, files);
    } else {
      missing.push_back(crate);
    }
  }
  std::sort(files.begin(), files.end());
  std::string missing_list;
  for (const std::string& m : missing) missing_list += " " + m;
  if (required && !missing.empty()) FAIL() << "crate sources missing under " << root.string() << ":" << missing_list;
  if (files.empty()) GTEST_SKIP() << "none of the crate sources under " << root.string();
  if (!missing.empty()) std::cout << "not installed, left out:" << missing_list << "\n";

  size_t tokens = 0;
  size_t excused = 0;
  std::vector<std::string> failures;
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const RoundTrip r = round_trip(text.str());
    tokens += r.tokens;
    if (r.ok()) continue;
    if (excuse_for(path)) {
      ++excused;
      continue;
    }
    failures.push_back(path + ":" + r.where + ": " + r.message);
  }

  std::cout << "round trip: " << std::size(kCrates) - missing.size() << " crates, " << files.size() << " files, "
            << tokens << " tokens, " << failures.size() << " failed, " << excused << " excused\n";
  for (const Excused& e : kExcused) std::cout << "  excused *" << e.path_end << ": " << e.reason << "\n";
  std::string list;
  for (const std::string& f : failures) list += "  " + f + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " files do not round-trip:\n" << list;
}

}  // namespace
}  // namespace gulm::syntax
