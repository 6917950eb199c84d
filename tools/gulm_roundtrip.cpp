// gulm_roundtrip: reads every `.rs` file under a tree of crate sources back
// through the syntax readers and lists the files that do not print back
// token for token, each with whether the compiler's own parser accepts it.
//
//   gulm_roundtrip [ROOT]      (default /usr/share/cargo/registry)
//
// A failure is printed as `FILE:LINE:COL: MESSAGE`, then whether
// `rustc --edition E -Zparse-crate-root-only FILE` accepts the file, E being
// the `edition` of the nearest `Cargo.toml` above it (2015 without one), and
// for a file it rejects the compiler's first error. The last line sums up.
// `RUSTC` names the compiler (default `rustc`). The exit status is 1 when a
// file that the compiler accepts fails, 2 for a bad command line or root,
// else 0.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "syntax/lex/round_trip.h"

namespace {

namespace fs = std::filesystem;
using gulm::syntax::RoundTrip;

std::optional<std::string> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") + 1 - b);
}

// The `edition` of the `[package]` table of a manifest, "2015" when it has
// none.
std::string manifest_edition(const std::string& manifest) {
  std::istringstream in(manifest);
  std::string line;
  bool in_package = false;
  while (std::getline(in, line)) {
    line = trim(line);
    if (!line.empty() && line[0] == '[') {
      in_package = line == "[package]";
      continue;
    }
    if (!in_package || line.rfind("edition", 0) != 0) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos || trim(line.substr(7, eq - 7)) != "") continue;
    std::string value = trim(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.find('"', 1) - 1);
    if (!value.empty()) return value;
  }
  return "2015";
}

// The edition of the crate that holds `file`: its nearest manifest upwards,
// not above `root`.
std::string crate_edition(const fs::path& file, const fs::path& root) {
  for (fs::path dir = file.parent_path();; dir = dir.parent_path()) {
    std::error_code ec;
    if (fs::is_regular_file(dir / "Cargo.toml", ec)) {
      std::optional<std::string> m = read_file(dir / "Cargo.toml");
      return m ? manifest_edition(*m) : "2015";
    }
    if (dir == root || !dir.has_relative_path() || dir == dir.parent_path()) return "2015";
  }
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

struct Verdict {
  bool ran = false;  // whether the compiler could be run at all
  bool accepted = false;
  std::string first_error;
};

// Runs the compiler's parser alone over `file`: without expansion it reads
// the file and no module file that it names.
Verdict compiler_verdict(const fs::path& file, const std::string& edition) {
  const char* env = std::getenv("RUSTC");
  const std::string rustc = env && *env ? env : "rustc";
  const std::string cmd = "RUSTC_BOOTSTRAP=1 " + shell_quote(rustc) + " --edition " + shell_quote(edition) +
                          " -Zparse-crate-root-only --error-format=short " + shell_quote(file.string()) +
                          " -o /dev/null 2>&1";
  Verdict v;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return v;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) == 127) return v;
  v.ran = true;
  v.accepted = WEXITSTATUS(status) == 0;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("error") != std::string::npos) {
      v.first_error = line;
      break;
    }
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help"))) {
    std::cerr << "usage: gulm_roundtrip [ROOT]   (default /usr/share/cargo/registry)\n";
    return 2;
  }
  const fs::path root = argc == 2 ? argv[1] : "/usr/share/cargo/registry";
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    std::cerr << "gulm_roundtrip: no directory " << root.string() << "\n";
    return 2;
  }

  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end; it != end;
       it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec) && it->path().extension() == ".rs") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());

  size_t tokens = 0, failed = 0, accepted = 0, rejected = 0, unknown = 0;
  for (const fs::path& file : files) {
    std::optional<std::string> text = read_file(file);
    RoundTrip r;
    if (!text) {
      r.message = "cannot read the file";
    } else {
      r = gulm::syntax::round_trip(*text);
      tokens += r.tokens;
    }
    if (r.ok()) continue;
    ++failed;
    const std::string edition = crate_edition(file, root);
    const Verdict v = compiler_verdict(file, edition);
    std::cout << file.string() << ":" << (r.where.empty() ? "1:1" : r.where) << ": " << r.message << "\n";
    if (!v.ran) {
      ++unknown;
      std::cout << "    rustc (edition " << edition << "): could not be run\n";
    } else if (v.accepted) {
      ++accepted;
      std::cout << "    rustc (edition " << edition << "): accepts the file\n";
    } else {
      ++rejected;
      std::cout << "    rustc (edition " << edition << "): rejects the file: " << v.first_error << "\n";
    }
    std::cout.flush();
  }
  std::cout << files.size() << " files, " << tokens << " tokens, " << failed << " failed: " << accepted
            << " accepted by rustc, " << rejected << " rejected by rustc";
  if (unknown) std::cout << ", " << unknown << " not checked";
  std::cout << "\n";
  return accepted || unknown ? 1 : 0;
}
