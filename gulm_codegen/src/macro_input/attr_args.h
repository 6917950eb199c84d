// The arguments of the `parser` attribute: `#[parser(raw, rewind, peek)]`.
#pragma once

#include <optional>

#include "parse.h"

namespace gulm::parser {

struct AttrArgs {
  // Each holds the span of the last occurrence of its keyword, so that code
  // generated for a keyword can point at it.
  std::optional<syntax::Span> raw;
  std::optional<syntax::Span> rewind;
  std::optional<syntax::Span> peek;

  // Reads identifiers separated by `,` (one trailing `,` allowed) up to the
  // end of the stream and sets the field of each keyword; any other
  // identifier is an "unknown attribute argument" error at its span.
  static DResult<AttrArgs> parse(syntax::ParseStream& s);
};

}  // namespace gulm::parser
