#include "gpu/timestamps.h"

#include <gtest/gtest.h>

namespace ostvale::gpu {
namespace {

// Ticks are counted from the first one as integers before they become
// seconds, so a microsecond stays a microsecond however large the counter is
// (as doubles, ticks near 2^62 are 1024 apart).
TEST(TimestampClock, LateTicksKeepTheirDifferenceExactly) {
  TimestampClock clock(64, 1.0f);
  const uint64_t large = uint64_t{1} << 62;
  ASSERT_EQ(clock.seconds(large), 0.0);
  auto start = clock.seconds(large + 5'000'000'000ull);
  auto end = clock.seconds(large + 5'000'001'000ull);
  ASSERT_TRUE(start && end);
  EXPECT_DOUBLE_EQ(*start, 5.0);
  EXPECT_NEAR(*end - *start, 1e-6, 1e-12);
}

TEST(TimestampClock, FollowsANarrowCounterAcrossItsWrap) {
  TimestampClock clock(36, 2.0f);  // 36 valid bits, 2 ns per tick
  const uint64_t top = (uint64_t{1} << 36) - 100;
  ASSERT_EQ(clock.seconds(top), 0.0);
  // The counter wraps: 100 ticks to the top, then 400 more.
  EXPECT_DOUBLE_EQ(*clock.seconds(400), 500 * 2e-9);
  // Bits above the valid ones are ignored.
  EXPECT_DOUBLE_EQ(*clock.seconds((uint64_t{1} << 40) | 900), 1000 * 2e-9);
}

// A later command buffer's start may be stamped a little before an earlier
// one's end: a small step back, not a wrap.
TEST(TimestampClock, SmallStepBackIsNotAWrap) {
  TimestampClock clock(48, 1.0f);
  ASSERT_EQ(clock.seconds(1'000'000), 0.0);
  EXPECT_DOUBLE_EQ(*clock.seconds(1'000'500), 500e-9);
  EXPECT_DOUBLE_EQ(*clock.seconds(1'000'300), 300e-9);
}

TEST(TimestampClock, NoValidBitsNoTimes) {
  TimestampClock clock(0, 1.0f);
  EXPECT_FALSE(clock.available());
  EXPECT_FALSE(clock.seconds(12345));
}

}  // namespace
}  // namespace ostvale::gpu
