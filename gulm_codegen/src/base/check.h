// Invariants of the core.
//
// `GULM_CHECK(cond, msg)` states something that holds whatever the input: a
// failed check is a fault of this code. It throws `CheckFailure`, which the
// entry reports as an internal error of the macro (the host panics with the
// message at the invocation) instead of bringing the compiler down. Checks
// are always on: each is one test of a condition the code has at hand.
#pragma once

#include <stdexcept>

namespace gulm::syntax {

struct CheckFailure : std::logic_error {
  using std::logic_error::logic_error;
};

// Throws the CheckFailure for a failed `cond` at `file`:`line`.
[[noreturn]] void check_failed(const char* file, int line, const char* cond, const char* msg);

}  // namespace gulm::syntax

#define GULM_CHECK(cond, msg) \
  ((cond) ? static_cast<void>(0) : ::gulm::syntax::check_failed(__FILE__, __LINE__, #cond, (msg)))
