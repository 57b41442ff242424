/*
 * Runs the pointer-chase latency sweep over three small sizes with an injected clock, so each
 * timed chase measures a known span. The tests check the latency derived from that span, the
 * output hash built from sizes and latencies, and one progress report per size. They also check
 * the default 16-size sweep, and that a failed allocation ends the sweep while keeping the points
 * already measured.
 */
#include "extended/cache_latency.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "extended/cache_latency_lines.h"
#include "extended/hashing.h"

namespace ostvale::extended {
namespace {

// With maxSteps below 4n for every size here, each chase runs exactly 4000 steps, which the
// latency formula below relies on.
CacheLatencyConfig smallConfig(std::function<double()> clock) {
  CacheLatencyConfig config;
  config.sizes = {8192, 16384, 65536};
  config.minSteps = 1000;
  config.maxSteps = 4000;  // 4n would be 4096, 8192 and 32768
  config.clock = std::move(clock);
  return config;
}

TEST(CacheLatency, PointsHashAndProgressFromAnInjectedClock) {
  struct Case {
    double step;         // seconds each clock read advances
    double passSeconds;  // what one timed chase then measures
  };
  const Case cases[] = {{0.5, 0.5}, {0, 1e-9}};  // a clock that stands still counts 1 ns
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    // Shared by the clock lambda and reset for each case.
    double t = 0;
    std::vector<double> within;
    CacheLatencyResults r = runCacheLatency(
        7,
        [&](const core::BenchProgress& p) {
          EXPECT_EQ(p.phase, core::BenchPhase::cacheLatency);
          EXPECT_FALSE(p.resultUpdate);
          within.push_back(p.within);
        },
        smallConfig([&] { return t += c.step; }));

    EXPECT_EQ(r.method, "random pointer chase, single-cycle permutation, mean of 5 passes");
    ASSERT_EQ(r.points.size(), 3u);
    Sha256Stream expected;
    const int64_t sizes[] = {8192, 16384, 65536};
    for (size_t k = 0; k < 3; ++k) {
      // With a 0.5 s clock step, each of the five passes reads 0.5 s over 5 × 4000 loads, which
      // gives 2.5 / 20000 s = 125000 ns per load.
      double latency = 5 * c.passSeconds / (5.0 * 4000) * 1e9;
      EXPECT_EQ(r.points[k].bytes, sizes[k]);
      EXPECT_DOUBLE_EQ(r.points[k].latencyNs, latency);
      // The stream takes each size and then the raw bits of its latency as 64-bit words, in sweep
      // order.
      expected.appendWord(static_cast<uint64_t>(sizes[k]));
      expected.appendWord(std::bit_cast<uint64_t>(r.points[k].latencyNs));
    }
    // The plain digest of the stream, not folded with the seed.
    EXPECT_EQ(r.outputHash, hexText(expected.digest()));
    // One report per size, at its fraction of the three sizes.
    EXPECT_EQ(within, (std::vector<double>{1.0 / 3, 2.0 / 3, 1.0}));
  }
}

TEST(CacheLatency, DefaultSweepIsSixteenSizesFrom8KiBTo256MiB) {
  std::vector<int64_t> sizes = cacheLatencySizes();
  ASSERT_EQ(sizes.size(), 16u);
  EXPECT_EQ(sizes.front(), 8192);
  EXPECT_EQ(sizes.back(), 268435456);
  for (size_t k = 1; k < sizes.size(); ++k) EXPECT_EQ(sizes[k], 2 * sizes[k - 1]);
  EXPECT_EQ(CacheLatencyConfig{}.passes, 5);
}

TEST(CacheLatency, FailedAllocationEndsTheSweepWithThePointsMeasured) {
  double t = 0;
  CacheLatencyConfig config = smallConfig([&] { return t += 0.5; });
  int calls = 0;
  // Allocation fails from the third call on; the sweep still returns its first point, one progress
  // report and a 64-hex-digit hash.
  config.allocate = [&](int64_t bytes) {
    return ++calls > 2 ? core::AlignedBuffer{} : core::allocateCacheAligned(bytes);
  };
  int reports = 0;
  CacheLatencyResults r = runCacheLatency(
      7, [&](const core::BenchProgress&) { ++reports; }, config);
  ASSERT_EQ(r.points.size(), 1u);
  EXPECT_EQ(r.points[0].bytes, 8192);
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(r.outputHash.size(), 64u);
  EXPECT_EQ(cacheLatencyReportLines(r).size(), 1u);
}

}  // namespace
}  // namespace ostvale::extended
