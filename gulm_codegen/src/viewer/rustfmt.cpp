// Running rustfmt over the viewer's output (`--fmt`).
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "viewer.h"

namespace gulm::viewer {

// Pipes `text` through a shell command between two temporary files, one for input and one for
// output. The tool is `$RUSTFMT`, or `rustfmt` from the path when that is unset or empty.
std::optional<std::string> rustfmt(const std::string& text) {
  const char* env = std::getenv("RUSTFMT");
  const std::string tool = env && *env ? env : "rustfmt";
  char in_path[] = "/tmp/gulm_expand_in_XXXXXX";
  char out_path[] = "/tmp/gulm_expand_out_XXXXXX";
  const int in_fd = mkstemp(in_path);
  const int out_fd = mkstemp(out_path);
  std::optional<std::string> result;
  if (in_fd >= 0 && out_fd >= 0) {
    // The shell's `>` reopens this file by name, so the descriptor from `mkstemp` is not needed.
    close(out_fd);
    const bool written = write(in_fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(in_fd);
    const std::string cmd =
        "'" + tool + "' --edition 2021 --emit stdout --quiet < '" + in_path + "' > '" + out_path + "' 2>/dev/null";
    if (written && std::system(cmd.c_str()) == 0) {
      std::ifstream f(out_path, std::ios::binary);
      std::string formatted((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      // Empty output counts as a failure even when the command exits with 0.
      if (!formatted.empty()) result = std::move(formatted);
    }
  } else if (in_fd >= 0) {
    close(in_fd);
  }
  // Each path is removed only if its `mkstemp` succeeded.
  if (in_fd >= 0) unlink(in_path);
  if (out_fd >= 0) unlink(out_path);
  return result;
}

}  // namespace gulm::viewer
