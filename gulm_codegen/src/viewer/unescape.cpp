// The values of the string literals that `compile_error!` invocations carry.
#include <optional>
#include <string>
#include <string_view>

#include "viewer.h"

namespace gulm::viewer {

// Tries the raw form first, then walks a quoted literal and decodes one escape at a time. Other
// prefixes, such as `b"…"`, give nothing, and `find_compile_errors` then skips that invocation.
std::optional<std::string> string_value(std::string_view lit) {
  if (!lit.empty() && lit[0] == 'r') {
    size_t hashes = 1;
    while (hashes < lit.size() && lit[hashes] == '#') ++hashes;
    hashes -= 1;
    // The `r`, two quotes and both runs of hashes take 3 + 2 * hashes bytes. For `r#"a"#`, hashes
    // is 1 and the size 6, so the value is the 1 byte at index 3.
    if (lit.size() < 3 + 2 * hashes || lit[1 + hashes] != '"') return std::nullopt;
    return std::string(lit.substr(2 + hashes, lit.size() - 3 - 2 * hashes));
  }
  if (lit.size() < 2 || lit.front() != '"' || lit.back() != '"') return std::nullopt;
  std::string out;
  for (size_t i = 1; i + 1 < lit.size(); ++i) {
    char c = lit[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i + 1 > lit.size()) return std::nullopt;
    switch (lit[i]) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case '0':
        out += '\0';
        break;
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case '\'':
        out += '\'';
        break;
      case 'x': {
        if (i + 3 > lit.size()) return std::nullopt;
        out += static_cast<char>(std::stoi(std::string(lit.substr(i + 1, 2)), nullptr, 16));
        i += 2;
        break;
      }
      case 'u': {
        const size_t close = lit.find('}', i);
        // A `}` found after the `u` also proves that `lit[i + 1]` is in range.
        if (close == std::string_view::npos || lit[i + 1] != '{') return std::nullopt;
        std::string hex;
        // Rust allows `_` between the digits, but `stoul` would stop at one.
        for (char h : lit.substr(i + 2, close - i - 2))
          if (h != '_') hex += h;
        const unsigned long cp = std::stoul(hex, nullptr, 16);
        if (cp < 0x80) {
          out += static_cast<char>(cp);
        } else if (cp < 0x800) {
          out += static_cast<char>(0xC0 | (cp >> 6));
          out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
          out += static_cast<char>(0xE0 | (cp >> 12));
          out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
          out += static_cast<char>(0xF0 | (cp >> 18));
          out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
          out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        // The loop's own `++i` then steps past the brace.
        i = close;
        break;
      }
      case '\n':  // a line continuation skips the following whitespace
        // The bound `i + 2` keeps the closing quote out of the skip.
        while (i + 2 < lit.size() &&
               (lit[i + 1] == ' ' || lit[i + 1] == '\t' || lit[i + 1] == '\n' || lit[i + 1] == '\r'))
          ++i;
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

}  // namespace gulm::viewer
