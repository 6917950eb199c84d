// The C entry called on a stack segment of the host's own: memory that is
// not the thread's stack, above it or below it, as hosts with segmented
// stacks run their calls. The bounds cannot measure such a segment; the
// expansion must still end as it does on the thread's stack.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <cstdint>
#include <string>

#include "host/bridge.h"
#include "host/entry.h"
#include "host_wire.h"
#include "syntax/tree/stream.h"
#include "testing.h"

namespace gulm::expand {
namespace {

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// `switch!` with the context that `#[parser]` gives it, over an arm
// `depth` parentheses deep.
std::string deep_switch(size_t depth) {
  syntax::SourceMap map;
  const std::string src = "[____parse_parser_info; input; ____parse_parse_marker; Result<u8, I>] _ => " +
                          repeat("(", depth) + "1" + repeat(")", depth);
  return testing::host_wire(syntax::lex_or_die(src, map));
}

struct Call {
  std::string input;
  std::string output;
  int rc = -1;
  syntax::StackPlace place = syntax::StackPlace::Unknown;
  size_t left = 1;
};

void expand(Call& c) {
  c.place = syntax::stack_place();
  c.left = syntax::stack_left();
  uint8_t* out = nullptr;
  size_t len = 0;
  c.rc =
      gulm_codegen_expand(1, reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size(), nullptr, 0, &out, &len);
  if (out != nullptr) c.output.assign(reinterpret_cast<const char*>(out), len);
  gulm_codegen_free(out);
}

ucontext_t t_caller;
ucontext_t t_segment;
Call* t_call = nullptr;

void on_segment() { expand(*t_call); }

// The calling thread's stack, [low, high).
void thread_stack(uintptr_t& low, uintptr_t& high) {
  pthread_attr_t attr;
  void* addr = nullptr;
  size_t size = 0;
  ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
  ASSERT_EQ(pthread_attr_getstack(&attr, &addr, &size), 0);
  pthread_attr_destroy(&attr);
  low = reinterpret_cast<uintptr_t>(addr);
  high = low + size;
}

constexpr size_t kSegment = 1u << 20;

// Runs `c` on a 1 MiB segment mapped near `hint`; false when the system put
// the segment somewhere else than on the side of the stack asked for.
bool run_on_segment(Call& c, uintptr_t hint, bool above, uintptr_t low, uintptr_t high) {
  void* seg = mmap(reinterpret_cast<void*>(hint), kSegment, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (seg == MAP_FAILED) return false;
  const auto at = reinterpret_cast<uintptr_t>(seg);
  if (above ? at < high : at + kSegment > low) {
    munmap(seg, kSegment);
    return false;
  }
  getcontext(&t_segment);
  t_segment.uc_stack.ss_sp = seg;
  t_segment.uc_stack.ss_size = kSegment;
  t_segment.uc_link = &t_caller;
  makecontext(&t_segment, on_segment, 0);
  t_call = &c;
  swapcontext(&t_caller, &t_segment);
  t_call = nullptr;
  munmap(seg, kSegment);
  return true;
}

TEST(StackSegment, DeepInputExpandsAboveAndBelowTheThreadsStack) {
  // Deeper than a 1 MiB segment holds at the readers' cost per level, and
  // within what the compiler reads back.
  const std::string input = deep_switch(900);
  Call here{input, {}};
  expand(here);
  ASSERT_EQ(here.rc, 0);
  ASSERT_EQ(here.place, syntax::StackPlace::ThreadStack);
  EXPECT_GT(here.left, kSegment);
  ASSERT_FALSE(here.output.empty());
  EXPECT_EQ(here.output.find("compile_error"), std::string::npos);

  uintptr_t low = 0, high = 0;
  thread_stack(low, high);
  for (const bool above : {true, false}) {
    const uintptr_t hint = above ? high + (64u << 20) : low - (64u << 20) - kSegment;
    Call there{input, {}};
    if (!run_on_segment(there, hint, above, low, high)) {
      ADD_FAILURE() << "no segment " << (above ? "above" : "below") << " the thread's stack";
      continue;
    }
    EXPECT_EQ(there.place, syntax::StackPlace::Elsewhere) << above;
    EXPECT_EQ(there.left, 0u) << above;
    EXPECT_EQ(there.rc, 0) << above;
    EXPECT_EQ(there.output, here.output) << above;
  }
}

}  // namespace
}  // namespace gulm::expand
