// The tests' main: every test runs on a thread with a stack as large as the
// one the plug-in's entry gives an expansion that may nest deeply, so that
// the tests that call the expansions directly reach the readers' full depth
// (the readers' bound follows the stack they run on).
#include <gtest/gtest.h>
#include <pthread.h>

#include "syntax/tree/node.h"
#include "syntax/tree/stream.h"

namespace {

struct Run {
  int argc;
  char** argv;
  int status;
};

void* run_tests(void* p) {
  Run& r = *static_cast<Run*>(p);
  ::testing::InitGoogleTest(&r.argc, r.argv);
  r.status = RUN_ALL_TESTS();
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  Run run{argc, argv, 1};
  pthread_attr_t attr;
  pthread_t thread;
  const size_t stack = size_t(gulm::syntax::kMaxDepth) * gulm::syntax::kStackPerLevel + (8u << 20);
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, stack) != 0 ||
      pthread_create(&thread, &attr, run_tests, &run) != 0 || pthread_join(thread, nullptr) != 0) {
    return 2;
  }
  return run.status;
}
