// Prints the expansion of each input file through the parser or switch
// entry (as the fuzz corpora hold them: for the parser, the argument tokens,
// a NUL byte, then the item), with every token's spacing and spans, so that
// two trees of the plug-in can be compared token for token.
// Usage: dump parser|switch FILE...
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include "expand/entry.h"
#include "syntax/lex/lexer.h"
#include "base/scope.h"
#include "syntax/tree/token.h"
using namespace gulm;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string mode = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::ifstream f(argv[i], std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string s = ss.str();
    syntax::Scope scope;
    syntax::SourceMap map;
    std::cout << "== " << argv[i] << "\n";
    try {
      if (mode == "parser") {
        std::string a, it = s;
        auto at = s.find('\0');
        if (at != std::string::npos) {
          a = s.substr(0, at);
          it = s.substr(at + 1);
        }
        auto args = syntax::lex(a, map);
        if (!args.ok()) {
          std::cout << "lexfail\n";
          continue;
        }
        auto item = syntax::lex(it, map);
        if (!item.ok()) {
          std::cout << "lexfail\n";
          continue;
        }
        auto out = expand::parser_entry(*args, std::move(*item));
        std::cout << syntax::to_string(out) << "\n";
        for (const auto& t : out.tokens())
          std::cout << t.span.id << (int)t.spacing << " " << t.span_open.id << " " << t.span_close.id << " ";
        std::cout << "\n";
      } else {
        auto body = syntax::lex(s, map);
        if (!body.ok()) {
          std::cout << "lexfail\n";
          continue;
        }
        auto out = expand::switch_entry(*body);
        std::cout << syntax::to_string(out) << "\n";
        for (const auto& t : out.tokens())
          std::cout << t.span.id << (int)t.spacing << " " << t.span_open.id << " " << t.span_close.id << " ";
        std::cout << "\n";
      }
    } catch (const std::exception& e) {
      std::cout << "exception " << e.what() << "\n";
    }
  }
}
