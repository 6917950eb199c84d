// Reading Rust source back, for tests and tools: the text is lexed, read as
// a file, printed, and the printed tokens are compared with the lexed ones
// (text, spacing, delimiters and the span, hence line:column, of each).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gulm::syntax {

struct RoundTrip {
  size_t tokens = 0;    // tokens lexed (0 when lexing failed)
  std::string where;    // "line:col" of the failure; "" when it passed or the file is empty
  std::string message;  // what failed; "" when the source printed back unchanged

  bool ok() const { return message.empty(); }
};

RoundTrip round_trip(std::string_view source);

}  // namespace gulm::syntax
