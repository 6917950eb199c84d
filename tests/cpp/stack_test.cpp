// The explicit stacks of the tree walks: elements survive each growth of
// the block, `assign` refills in place or grows, `swap` exchanges blocks.
#include "base/stack.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace gulm::syntax {
namespace {

struct Pair {
  const void* p;
  uint32_t i;
};

TEST(Stack, KeepsItsElementsAcrossGrowth) {
  Stack<Pair> s;
  EXPECT_TRUE(s.empty());
  // Past the first block (16) and several doublings.
  for (uint32_t i = 0; i < 1000; ++i) s.push_back({&s, i});
  ASSERT_EQ(s.size(), 1000u);
  for (uint32_t i = 0; i < 1000; ++i) {
    EXPECT_EQ(s[i].i, i);
    EXPECT_EQ(s[i].p, &s);
  }
  for (uint32_t i = 1000; i-- > 0;) {
    ASSERT_EQ(s.back().i, i);
    s.pop_back();
  }
  EXPECT_TRUE(s.empty());
  s.push_back({nullptr, 7});
  EXPECT_EQ(s.back().i, 7u);
}

TEST(Stack, AssignAndSwap) {
  Stack<int> a;
  a.push_back(1);
  a.push_back(2);
  // Within the block, then beyond it: the old elements are gone either way.
  for (const size_t n : {size_t{3}, size_t{40}, size_t{5}}) {
    a.assign(n, -1);
    ASSERT_EQ(a.size(), n);
    for (const int x : a) EXPECT_EQ(x, -1);
  }
  a.assign(0, 9);
  EXPECT_TRUE(a.empty());

  Stack<int> b;
  for (int i = 0; i < 20; ++i) b.push_back(i);
  a.push_back(100);
  a.swap(b);
  ASSERT_EQ(a.size(), 20u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[19], 19);
  EXPECT_EQ(b.back(), 100);
  // Each keeps growing from the block it now has.
  for (int i = 20; i < 50; ++i) a.push_back(i);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(a[static_cast<size_t>(i)], i);
  a.clear();
  EXPECT_TRUE(a.empty());
}

}  // namespace
}  // namespace gulm::syntax
