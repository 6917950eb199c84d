/*
 * Turns a failed `GULM_CHECK` into a thrown `CheckFailure` whose text names the place and
 * condition.
 */
#include "check.h"

#include <string>
#include <string_view>

namespace gulm::syntax {

void check_failed(const char* file, int line, const char* cond, const char* msg) {
  std::string_view f(file);
  // `src/base/scope.h` becomes `scope.h`; a path without a slash stays whole.
  if (const size_t slash = f.find_last_of('/'); slash != std::string_view::npos) f.remove_prefix(slash + 1);
  throw CheckFailure("internal error: " + std::string(f) + ":" + std::to_string(line) + ": `" + cond +
                     "` does not hold: " + msg);
}

}  // namespace gulm::syntax
