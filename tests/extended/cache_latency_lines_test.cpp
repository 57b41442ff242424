/*
 * Checks that cacheLatencyReportLines turns each point into one fixed-width line, labelled in KiB
 * below 1 MiB and in MiB from there, and that no points give no lines.
 */
#include "extended/cache_latency_lines.h"

#include <gtest/gtest.h>

namespace ostvale::extended {
namespace {

TEST(CacheLatencyReportLines, OneLinePerPointWithKiBOrMiBLabels) {
  CacheLatencyResults results;
  // 1048575 bytes is one byte short of 1 MiB and prints as 1023 KiB, so labels round down.
  results.points = {
      {8192, 1.234}, {1048575, 2.5}, {1048576, 3.0}, {268435456, 95.456}, {1099511627776, 120.0}};
  std::vector<std::string> expected = {
      "Cache 8 KiB     1.23 ns per random load",   "Cache 1023 KiB  2.50 ns per random load",
      "Cache 1 MiB     3.00 ns per random load",   "Cache 256 MiB   95.46 ns per random load",
      "Cache 1048576 M 120.00 ns per random load",  // labels longer than 9 are cut
  };
  EXPECT_EQ(cacheLatencyReportLines(results), expected);
}

TEST(CacheLatencyReportLines, NoPointsNoLines) {
  EXPECT_TRUE(cacheLatencyReportLines(CacheLatencyResults{}).empty());
}

}  // namespace
}  // namespace ostvale::extended
