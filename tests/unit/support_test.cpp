// Support routines: growable arrays, strings, formatting, code pages, the double-byte
// walks, messages and the break check.
#include <gtest/gtest.h>
#include <string>
#include "platform/platform.h"
#include "support/grow_array.h"
#include "support/messages.h"
#include "support/poll.h"
#include "support/test_host.h"
#include "support/text.h"

namespace vuk {
namespace {

TEST(GrowArrayTest, GrowthRule) {
  GrowArray<u8> a;
  a.grow(1);
  EXPECT_EQ(a.capacity(), 32u);
  a.setCount(32);
  a.grow(1);
  EXPECT_EQ(a.count(), 33u);
  EXPECT_EQ(a.capacity(), 72u);
  GrowArray<u32> b;
  b.grow(100);
  EXPECT_EQ(b.capacity(), 100u);
  b.setCount(10);  // shrinking keeps the storage
  EXPECT_EQ(b.count(), 10u);
  EXPECT_EQ(b.capacity(), 100u);
  b.setCount(150);  // beyond the capacity: grows by the difference
  EXPECT_EQ(b.count(), 150u);
  EXPECT_EQ(b.capacity(), 157u);  // 100 + 25 + 32
}

}  // namespace
}  // namespace vuk
