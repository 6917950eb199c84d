// gulm-expand: shows what the compiler receives from `#[parser]` and
// `switch!` in a Rust source file.
//
//   gulm-expand [--fmt] FILE     (FILE `-` reads standard input)
//
// The file is lexed and read as a Rust file. Every item that carries a
// `#[parser]`, `#[parser(…)]` or `#[gulm::parser(…)]` attribute, at any depth
// (modules, impl and trait blocks, function bodies), is handed to the
// attribute's entry point exactly as the compiler hands it over: the
// attribute's argument tokens, and the item's tokens without that
// attribute. Inside each expansion, every `switch!` invocation that carries
// a context prefix is expanded in turn by the `switch` entry point, and so
// are the invocations inside that expansion, which is the order in which
// the compiler expands them. The rest of the file is printed from its tokens
// (comments are gone; doc comments print as `#[doc = …]` attributes).
//
// The result goes to standard output as Rust text, laid out by a small
// printer; with `--fmt` it is piped through rustfmt (`RUSTFMT`, else
// `rustfmt`) when that succeeds. Errors go to standard error the way rustc
// shows them, `error: MESSAGE` and ` --> FILE:LINE:COLUMN`: lexer and syntax
// errors of the file, every `compile_error!` invocation in the output (which
// is how the macros report problems), and panics of the code generator. The
// exit status is 1 when there was an error, 2 for a bad command line or an
// unreadable file, 0 otherwise.
//
// This file is the driver: the command line, reading the file, and the
// output. The other jobs have files of their own (viewer.h lists them).

#include <pthread.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "syntax/read/grammar.h"
#include "syntax/lex/lexer.h"
#include "syntax/tree/node.h"
#include "syntax/tree/stream.h"
#include "syntax/tree/token.h"
#include "viewer.h"

namespace {

using namespace gulm::viewer;

int usage(std::ostream& out = std::cerr) {
  out << "usage: gulm-expand [--fmt] FILE\n"
         "Prints FILE (`-` for standard input) with its #[parser] functions and their\n"
         "switch! invocations expanded as the compiler expands them; errors go to\n"
         "standard error. --fmt lays the output out with rustfmt.\n";
  return 2;
}

int run_viewer(int argc, char** argv) {
  bool fmt = false;
  std::optional<std::string> path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--fmt") {
      fmt = true;
    } else if (a == "-h" || a == "--help") {
      usage(std::cout);
      return 0;
    } else if ((a.size() > 1 && a[0] == '-') || path) {
      return usage();
    } else {
      path = std::string(a);
    }
  }
  if (!path) return usage();

  std::string src;
  std::string file = *path;
  if (*path == "-") {
    file = "<stdin>";
    src.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream f(*path, std::ios::binary);
    if (!f) {
      std::cerr << "gulm-expand: cannot read " << *path << "\n";
      return 2;
    }
    src.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  SourceMap map;
  std::vector<Report> errors;
  auto lexed = gulm::syntax::lex(src, map);
  if (!lexed.ok()) {
    // The lexer's messages start with the place they name.
    std::string message = lexed.error().message();
    const std::string at = map.at(lexed.error().span()) + ": ";
    if (message.compare(0, at.size(), at) == 0) message.erase(0, at.size());
    std::cerr << render({message, lexed.error().span(), {}}, map, file);
    return 1;
  }
  auto parsed = gulm::syntax::parse_file_all(lexed.value());
  if (!parsed.ok()) {
    std::cerr << render({parsed.error().message(), parsed.error().span(), {}}, map, file);
    return 1;
  }
  Node root = std::move(parsed).value();
  expand_macros(root, errors);
  const TokenBuffer out = gulm::syntax::print(root);
  find_compile_errors(out, errors);

  std::string text = layout(out);
  if (fmt) {
    if (auto formatted = rustfmt(text)) {
      text = std::move(*formatted);
    } else {
      std::cerr << "gulm-expand: rustfmt failed; printing the output unformatted\n";
    }
  }
  std::cout << text;
  std::cout.flush();
  bool first = true;
  for (const Report& r : errors) {
    if (!first) std::cerr << "\n";
    first = false;
    std::cerr << render(r, map, file);
  }
  return errors.empty() ? 0 : 1;
}

}  // namespace

// The expansions run on a thread with the stack that the plug-in's entry
// gives a deeply nested input, so that the viewer reads what the compiler
// expands (the readers' bound follows the stack they run on).
int main(int argc, char** argv) {
  struct Run {
    int argc;
    char** argv;
    int status;
  } run{argc, argv, 2};
  auto body = [](void* p) -> void* {
    Run& r = *static_cast<Run*>(p);
    r.status = run_viewer(r.argc, r.argv);
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_t thread;
  const size_t stack = size_t(gulm::syntax::kMaxDepth) * gulm::syntax::kStackPerLevel + (8u << 20);
  if (pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, stack) == 0 &&
      pthread_create(&thread, &attr, body, &run) == 0 && pthread_join(thread, nullptr) == 0) {
    return run.status;
  }
  return run_viewer(argc, argv);
}
