// How the macros' grammars read their records.
//
// A type T takes part by providing
//   static syntax::Result<T, diagnostic::Diagnostic> T::parse(syntax::ParseStream&);
// `stream_parse<T>` runs it and encodes a failure into a stream-parser error,
// which is the form that the stream's helpers (whole-input parse, separated
// lists, speculation) take.
#pragma once

#include "../diagnostic/diagnostic.h"
#include "../syntax/error.h"
#include "../syntax/stream.h"

namespace gulm::parser {

using diagnostic::Diagnostic;
template <class T>
using DResult = syntax::Result<T, Diagnostic>;

template <class T>
syntax::Result<T> stream_parse(syntax::ParseStream& s) {
  DResult<T> r = T::parse(s);
  if (!r.ok()) return diagnostic::encode(std::move(r).error());
  return std::move(r).value();
}

// Converts a result of the syntax readers into one of the macros' grammars,
// decoding the error.
template <class T>
DResult<T> decoded(syntax::Result<T> r) {
  if (!r.ok()) return diagnostic::decode(std::move(r).error());
  return std::move(r).value();
}

}  // namespace gulm::parser
