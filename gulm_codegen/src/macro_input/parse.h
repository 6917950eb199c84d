// How the macros' grammars read their records.
//
// A type T takes part by providing
//   static syntax::Result<T, diagnostic::Diagnostic> T::parse(syntax::ParseStream&);
// The stream's helpers (whole-input parse, separated lists, speculation)
// take such readers as they take the syntax readers, and a reader's error
// converts to a Diagnostic where a grammar returns it.
#pragma once

#include "../diagnostic/diagnostic.h"
#include "../syntax/tree/error.h"
#include "../syntax/tree/stream.h"

namespace gulm::macro_input {

using diagnostic::Diagnostic;
template <class T>
using DResult = syntax::Result<T, Diagnostic>;

// A record inside another one: runs T::parse and restyles a failure (see
// diagnostic::restyle), as each record the diagnostic leaves adds a layer.
template <class T>
DResult<T> parse_nested(syntax::ParseStream& s) {
  DResult<T> r = T::parse(s);
  if (!r.ok()) return diagnostic::restyle(std::move(r).error());
  return r;
}

// Runs T::parse and gives a failure in its output form, the entries that
// encode writes: for reading a record over a whole stream as a syntax
// reader (tests and fuzzers).
template <class T>
syntax::Result<T> stream_parse(syntax::ParseStream& s) {
  DResult<T> r = T::parse(s);
  if (!r.ok()) return diagnostic::encode(std::move(r).error());
  return std::move(r).value();
}

}  // namespace gulm::macro_input
