/*
 * Tests the CPU benchmark with an injected clock and processor count, so elapsed times, and from
 * them medians, rates and spreads, can be traced by hand. ScriptedClock replays fixed readings;
 * the tests cover cpuWork's fixed results, calibrate's bounds, runCPU's figures and its progress
 * reports.
 */
#include "core/cpu_bench.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace ostvale::core {
namespace {

// A clock that returns the given readings in order, then keeps the last.
struct ScriptedClock {
  std::vector<double> readings;
  size_t next = 0;
  // Past the end it repeats the last reading, so extra calls see no elapsed time; readings must
  // not be empty.
  double operator()() { return readings[std::min(next++, readings.size() - 1)]; }
};

TEST(CpuWork, MatchesTheGoldenValuesOnEveryMachine) {
  EXPECT_EQ(cpuWork(0), 0x9e3779b97f4a7c16ull);
  EXPECT_EQ(cpuWork(-5), 0x9e3779b97f4a7c16ull);
  EXPECT_EQ(cpuWork(1), 0xb2a20676d77125e2ull);
  EXPECT_EQ(cpuWork(16), 0x2f16c105fb716e21ull);
}

TEST(Calibrate, StaysWithinItsBoundsWhateverTheClockSays) {
  struct Case {
    const char* name;
    std::vector<double> readings;
    double seconds;
    int64_t blocks;
  } cases[] = {
      {"a clock that stands still", {5, 5}, 1.7, 8000000},
      {"a clock running backwards", {5, 4}, 1.7, 8000000},
      {"a very slow machine", {0, 1000}, 1.7, 16},
      {"128 blocks in 0.25 s", {0, 0.25}, 0.5, 256},
      {"a non-positive target", {0, 0.25}, 0, 16},
  };
  // From the cases, calibrate times 128 blocks and scales to the target: 128 blocks in 0.25 s with
  // a 0.5 s target gives 256. The result stays between 16 and 8000000; a clock that stops or runs
  // backwards gives the upper bound, a non-positive target the lower.
  for (auto& c : cases) {
    ScriptedClock clock{c.readings};
    // std::ref lets calibrate advance this clock rather than a copy of it.
    EXPECT_EQ(calibrate(c.seconds, std::ref(clock)), c.blocks) << c.name;
  }
}

TEST(RunCPU, ComputesRatesFromTheMedianPasses) {
  // Calibration takes 1 s for 128 blocks: 0.125 s target -> 16 blocks. The
  // single passes last 3, 1 and 2 s, the all-core passes 4, 2 and 3 s.
  ScriptedClock clock{{0, 1, 10, 13, 20, 21, 30, 32, 40, 44, 50, 52, 60, 63}};
  CpuTestConfig config;
  config.calibrationSeconds = 0.125;
  config.clock = std::ref(clock);
  config.activeProcessors = [] { return int64_t{2}; };
  CPUResults r = runCPU({}, config);

  EXPECT_EQ(r.blocks, 16);
  EXPECT_EQ(r.workUnits, 16 * 1024);
  EXPECT_EQ(r.workers, 2);
  EXPECT_DOUBLE_EQ(r.singleBest, 2);  // the median, not the fastest
  EXPECT_DOUBLE_EQ(r.multiElapsed, 3);
  // Work units are 16 blocks times 1024; rates are millions of units per second, the all-core
  // figure counting both workers' units.
  EXPECT_DOUBLE_EQ(r.singleRate, 16384 / 2.0 / 1e6);
  EXPECT_DOUBLE_EQ(r.multiRate, 16384 * 2 / 3.0 / 1e6);
  EXPECT_DOUBLE_EQ(r.speedup, 2 * 2 / 3.0);
  EXPECT_DOUBLE_EQ(r.singleSpreadPercent, 100);  // (3 - 1) / 2
  EXPECT_DOUBLE_EQ(r.multiSpreadPercent, 2 / 3.0 * 100);
  ASSERT_EQ(r.singlePasses.size(), 3u);
  EXPECT_DOUBLE_EQ(r.singlePasses[0], 16384 / 3.0 / 1e6);
  EXPECT_DOUBLE_EQ(r.singlePasses[1], 16384 / 1.0 / 1e6);
  ASSERT_EQ(r.multiPasses.size(), 3u);
  EXPECT_DOUBLE_EQ(r.multiPasses[2], 16384 * 2 / 3.0 / 1e6);
}

TEST(RunCPU, OneWorkerWhenTheSystemReportsFewerThanTwoProcessors) {
  for (int64_t active : {int64_t{-1}, int64_t{0}, int64_t{1}}) {
    CpuTestConfig config;
    config.calibrationSeconds = 0;
    config.activeProcessors = [active] { return active; };
    EXPECT_EQ(runCPU({}, config).workers, 1) << active;
  }
}

TEST(RunCPU, ReportsEachPassFromTheCallingThread) {
  std::vector<std::pair<BenchPhase, double>> reports;
  auto caller = std::this_thread::get_id();
  bool otherThread = false;
  CpuTestConfig config;
  config.calibrationSeconds = 0.002;
  config.activeProcessors = [] { return int64_t{4}; };
  CPUResults r = runCPU(
      [&](const BenchProgress& p) {
        reports.emplace_back(p.phase, p.within);
        otherThread |= std::this_thread::get_id() != caller;
        EXPECT_FALSE(p.resultUpdate.has_value());
      },
      config);
  const std::vector<std::pair<BenchPhase, double>> expected{
      {BenchPhase::cpuSingle, 0},       {BenchPhase::cpuSingle, 1.0 / 3},
      {BenchPhase::cpuSingle, 2.0 / 3}, {BenchPhase::cpuSingle, 1},
      {BenchPhase::cpuMulti, 0},        {BenchPhase::cpuMulti, 1.0 / 3},
      {BenchPhase::cpuMulti, 2.0 / 3},  {BenchPhase::cpuMulti, 1},
  };
  EXPECT_EQ(reports, expected);
  EXPECT_FALSE(otherThread);
  EXPECT_EQ(r.workers, 4);
  EXPECT_GE(r.blocks, 16);
  EXPECT_GT(r.singleRate, 0);
  EXPECT_GT(r.multiRate, 0);
}

}  // namespace
}  // namespace ostvale::core
