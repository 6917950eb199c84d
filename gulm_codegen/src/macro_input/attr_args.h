// The arguments of the `parser` attribute: `#[parser(raw, rewind, peek)]`.
#pragma once

#include <optional>
#include <vector>

#include "parse.h"

namespace gulm::macro_input {

struct AttrArgs {
  // Each holds the span of the last occurrence of its keyword, so that code
  // generated for a keyword can point at it.
  std::optional<syntax::Span> raw;
  std::optional<syntax::Span> rewind;
  std::optional<syntax::Span> peek;

  // Reads identifiers separated by `,` (one trailing `,` allowed) up to the
  // end of the stream and sets the field of each keyword. An identifier
  // that is no keyword is an "unknown attribute argument" error at its span,
  // and a keyword given again a "repeated attribute argument" error; both
  // are left out and the rest is read on. A token that is out of place ends
  // the reading with its error. The arguments read are returned in any case.
  static AttrArgs read(syntax::ParseStream& s, std::vector<Diagnostic>& errors);
  // The same, failing with the first error.
  static DResult<AttrArgs> parse(syntax::ParseStream& s);
};

}  // namespace gulm::macro_input
