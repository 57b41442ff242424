#include "render/fps_stats.h"

#include <gtest/gtest.h>

#include <vector>

#include "render/fps_driver.h"

namespace ostvale::render {
namespace {

std::vector<double> millisecondsOneTo(int n) {
  std::vector<double> times;
  for (int i = 1; i <= n; ++i) times.push_back(i / 1000.0);
  return times;
}

TEST(FpsStatistics, Median) {
  EXPECT_EQ(fpsMedian({3, 1, 2}), 2);
  EXPECT_EQ(fpsMedian({4, 1, 3, 2}), 2.5);
  EXPECT_EQ(fpsMedian({}), 0);
  std::vector<double> unsorted = {5, 1, 4};
  fpsMedian(unsorted);
  EXPECT_EQ(unsorted, (std::vector<double>{5, 1, 4})) << "the caller's list is left alone";
}

TEST(FpsStatistics, SlowestOnePercentIsAFrameRate) {
  EXPECT_EQ(fpsMeanSlowestOnePercent({}), 0);
  EXPECT_DOUBLE_EQ(fpsMeanSlowestOnePercent({0.02}), 50);
  EXPECT_DOUBLE_EQ(fpsMeanSlowestOnePercent({0, 0, 0}), 1e9);
  // 250 times: ceiling(2.5) = 3 slowest, 0.248 to 0.250 s.
  std::vector<double> times;
  for (int i = 1; i <= 250; ++i) times.push_back(i / 1000.0);
  EXPECT_DOUBLE_EQ(fpsMeanSlowestOnePercent(times), 1 / 0.249);
}

// Frame times of 1, 2, ..., n ms: the slowest ceiling(n / 100) give the 1%
// low, the time at rank ceiling(0.99 n) the 99th percentile.
TEST(FpsStatistics, PercentilesAroundTheRoundingPoints) {
  struct Case {
    int n;
    double low1;   // frames per second
    double p99Ms;  // milliseconds
  } cases[] = {
      {100, 1 / 0.100, 99},
      {101, 1 / 0.1005, 100},  // two slowest: 100 and 101 ms
      {200, 1 / 0.1995, 198},
      {201, 1 / 0.200, 199},  // three slowest: 199, 200, 201 ms
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_NEAR(fpsMeanSlowestOnePercent(millisecondsOneTo(c.n)), c.low1, 1e-9);
    EXPECT_NEAR(fpsP99Ms(millisecondsOneTo(c.n)), c.p99Ms, 1e-9);
  }
  EXPECT_DOUBLE_EQ(fpsP99Ms({0.025}), 25);
  EXPECT_EQ(fpsP99Ms({}), 0);
}

TEST(FpsStatistics, ClockTextInMegahertz) {
  EXPECT_DOUBLE_EQ(fpsClockMHz("2400000000"), 2400);
  EXPECT_DOUBLE_EQ(fpsClockMHz(" 2096024000\n"), 2096.024);
  for (const char* text : {"", "0", "-5", "abc", "12abc", "nan"})
    EXPECT_EQ(fpsClockMHz(text), 0) << text;
}

}  // namespace
}  // namespace ostvale::render
