#include "extended/sustained_cpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/cpu_bench.h"
#include "extended/hashing.h"

namespace ostvale::extended {
namespace {

// A clock that advances `step` seconds per read: calibration reads it twice
// around 128 blocks, so a pass of `passSeconds` gets passSeconds x 128 / step
// blocks (at least 16), and every pass is timed as `step`.
SustainedCPUConfig config(double passSeconds, double step, int64_t cores, double& t) {
  SustainedCPUConfig c;
  c.passSeconds = passSeconds;
  c.clock = [&t, step] { return t += step; };
  c.activeProcessors = [cores] { return cores; };
  return c;
}

std::string hashOfPassWords(uint64_t seed, uint64_t word) {
  Sha256Stream stream;
  for (uint64_t i = 1; i <= 12; ++i) stream.appendWord(word ^ i);
  return foldedTestHash(seed, stream);
}

TEST(SustainedCPU, EvenCoreCountHashDependsOnlyOnTheSeed) {
  double t = 0;
  std::vector<double> within;
  SustainedCPUResult r = runSustainedCPU(
      42,
      [&](const core::BenchProgress& p) {
        EXPECT_EQ(p.phase, core::BenchPhase::sustained);
        EXPECT_FALSE(p.resultUpdate);
        within.push_back(p.within);
      },
      config(0.125, 1, 2, t));
  // Two cores give equal words, whose XOR is 0: each pass feeds just its number.
  EXPECT_EQ(r.hash, hashOfPassWords(42, 0));
  double t2 = 0;
  EXPECT_EQ(runSustainedCPU(42, {}, config(0.25, 1, 4, t2)).hash, r.hash);
  EXPECT_NE(runSustainedCPU(43, {}, config(0.125, 1, 2, t2)).hash, r.hash);

  std::vector<double> expected;
  for (int i = 1; i <= 12; ++i) expected.push_back(i / 12.0);
  EXPECT_EQ(within, expected);  // none for the warm-up pass

  const double rate = 1024.0 * 16 * 2 / 1.0 / 1e6;  // 16 blocks on 2 cores per 1 s pass
  EXPECT_DOUBLE_EQ(r.rate, rate);
  EXPECT_DOUBLE_EQ(r.pass.median, rate);
  EXPECT_DOUBLE_EQ(r.stability, 100);
  EXPECT_EQ(r.pass.spreadPercent, 0);
  EXPECT_DOUBLE_EQ(r.pass.seconds, 12);
}

TEST(SustainedCPU, OneCoreFeedsItsOwnWord) {
  for (int64_t cores : {1, 0}) {  // fewer than 2 active processors count as one
    double t = 0;
    SustainedCPUResult r = runSustainedCPU(7, {}, config(0.125, 1, cores, t));
    EXPECT_EQ(r.hash, hashOfPassWords(7, core::cpuWork(16)));
    EXPECT_DOUBLE_EQ(r.rate, 1024.0 * 16 / 1e6);
  }
}

// Timed pass i takes i seconds (the warm-up 1): rates W / 1 … W / 12, so
// the median (W/6 + W/7) / 2 is neither the fastest nor the slowest rate and
// the spread over the fastest differs from the spread over the median.
TEST(SustainedCPU, UnequalPassesGiveTheirMedianSpreadAndStability) {
  std::vector<double> reads = {0, 1};  // calibration: 128 blocks in 1 s
  double t = 10;
  for (int pass = 0; pass <= 12; ++pass) {
    reads.push_back(t);
    t += pass == 0 ? 1 : pass;
    reads.push_back(t);
    t += 100;  // between passes: no pass's time
  }
  size_t next = 0;
  SustainedCPUConfig c;
  c.passSeconds = 0.125;  // 16 blocks
  c.clock = [&] { return reads.at(next++); };
  c.activeProcessors = [] { return int64_t{2}; };
  SustainedCPUResult r = runSustainedCPU(7, {}, c);
  EXPECT_EQ(next, reads.size());

  const double w = 1024.0 * 16 * 2 / 1e6;  // Mwork per pass
  EXPECT_DOUBLE_EQ(r.pass.median, (w / 6 + w / 7) / 2);
  EXPECT_DOUBLE_EQ(r.stability, 100.0 / 12);
  EXPECT_DOUBLE_EQ(r.pass.spreadPercent, (w - w / 12) / w * 100);
  EXPECT_DOUBLE_EQ(r.pass.seconds, 78);  // 1 + 2 + … + 12
  EXPECT_DOUBLE_EQ(r.rate, 12 * w / 78);
}

TEST(SustainedCPU, StandingClockGivesFiniteRates) {
  double t = 0;
  SustainedCPUResult r = runSustainedCPU(7, {}, config(1e-7, 0, 2, t));
  EXPECT_TRUE(std::isfinite(r.rate));
  EXPECT_DOUBLE_EQ(r.pass.median, 1024.0 * 16 * 2 / 1e-9 / 1e6);
  EXPECT_DOUBLE_EQ(r.pass.seconds, 12e-9);
}

}  // namespace
}  // namespace ostvale::extended
