#include "extended/memory_ladder.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/aligned_buffer.h"
#include "core/memory_bench.h"
#include "extended/hashing.h"

namespace ostvale::extended {
namespace {

// Small buffers and chases; the ladder keeps its eight sizes so the tiers
// and progress steps are the run's.
MemoryExtendedConfig smallConfig(std::function<double()> clock) {
  MemoryExtendedConfig config;
  config.bufferBytes = 65536;
  config.maxSteps = 1000;
  config.maxWarmupSteps = 100;
  config.tiers = {{"l1", 4096}, {"l2", 8192}, {"l3", 16384}, {"dram", 32768}};
  config.clock = std::move(clock);
  return config;
}

TEST(MemoryLadder, StandingClockGivesTheClampedTimesAndAHashOfTheLadder) {
  MemoryExtendedConfig config = smallConfig([] { return 3.0; });
  config.window = 0;  // no bandwidth unit runs, so only the ladder feeds the stream
  config.tierWindow = 0;
  std::vector<double> within;
  MemoryExtendedResults r = runMemoryExtended(
      255,
      [&](const core::BenchProgress& p) {
        EXPECT_EQ(p.phase, core::BenchPhase::memoryLadder);
        EXPECT_FALSE(p.resultUpdate);
        within.push_back(p.within);
      },
      config);

  const std::vector<std::string> tiers = {"l1", "l1", "l2", "l2", "l2", "l3", "l3", "dram"};
  ASSERT_EQ(r.latency.size(), 8u);
  Sha256Stream expected;
  for (size_t k = 0; k < 8; ++k) {
    const LatencyPoint& point = r.latency[k];
    EXPECT_EQ(point.blockBytes, config.ladderSizes[k]);
    EXPECT_EQ(point.tier, tiers[k]);
    EXPECT_DOUBLE_EQ(point.latencyNs, 1e-9 / 1000 * 1e9);
    // size XOR the elapsed nanoseconds, which the clamp makes 1
    expected.appendWord(static_cast<uint64_t>(point.blockBytes) ^ 1);
  }
  EXPECT_EQ(r.outputHash, foldHash({"ff", expected.digest()}));
  const std::vector<double> steps = {0.5725, 0.605, 0.6375, 0.67, 0.7025, 0.735, 0.7675, 0.8, 1};
  ASSERT_EQ(within.size(), steps.size());
  for (size_t i = 0; i < steps.size(); ++i) EXPECT_NEAR(within[i], steps[i], 1e-12);

  ASSERT_EQ(r.cacheTiers.size(), 4u);
  EXPECT_EQ(r.cacheTiers[0].tier, "l1");
  EXPECT_EQ(r.cacheTiers[3].tier, "dram");
  EXPECT_EQ(r.cacheTiers[3].bytes, 32768);
  EXPECT_EQ(r.readStat.median, 0);
  EXPECT_DOUBLE_EQ(r.readStat.seconds, 3e-9);
}

TEST(MemoryLadder, RatesFromAnInjectedClock) {
  double t = 0;
  MemoryExtendedConfig config = smallConfig([&] { return t += 0.5; });
  config.ladderSizes = {16384, 65536};
  MemoryExtendedResults r = runMemoryExtended(1, {}, config);
  // 0.5 s per clock read: three units per 1.7 s pass, timed as 2.5 s.
  EXPECT_DOUBLE_EQ(r.readStat.median, 3 * 65536 / 2.5);
  EXPECT_DOUBLE_EQ(r.read, r.readStat.median / 1e9);
  EXPECT_DOUBLE_EQ(r.write, 3 * 65536 / 2.5 / 1e9);
  EXPECT_DOUBLE_EQ(r.copyStat.median, 2 * 3 * 65536 / 2.5);  // bytes read plus written
  EXPECT_DOUBLE_EQ(r.copyStat.seconds, 7.5);
  EXPECT_FALSE(r.copyStat.flagged);
  ASSERT_EQ(r.latency.size(), 2u);
  EXPECT_DOUBLE_EQ(r.latency[0].latencyNs, 0.5 / 1000 * 1e9);
  EXPECT_DOUBLE_EQ(r.cacheTiers[0].bandwidthGBs, 4096 / 1.5 / 1e9);  // 0.8 s window: one unit
}

TEST(MemoryLadder, SameSeedSameDataOtherSeedOtherHash) {
  auto run = [](uint64_t seed) {
    double t = 0;
    MemoryExtendedConfig config = smallConfig([&] { return t += 0.5; });
    config.ladderSizes = {16384};
    return runMemoryExtended(seed, {}, config).outputHash;
  };
  // With the clock fixed, the hash depends only on the seeded data.
  EXPECT_EQ(run(1), run(1));
  EXPECT_NE(run(1), run(2));
}

// The stream from its definition, with a clock of 0.5 s per read: nine
// read units feed A's checksum, nine write units the first 4096 bytes of B
// as seed + 1 fills it, nine copy units the first 4096 bytes of A (now in
// B), each ladder size its size XOR 0.5 s in nanoseconds, and each tier's
// three units (one per 0.8 s pass) the checksum of its buffer.
std::string expectedHash(uint64_t seed, const MemoryExtendedConfig& c) {
  Sha256Stream stream;
  core::AlignedBuffer a = core::allocateCacheAligned(c.bufferBytes);
  core::AlignedBuffer b = core::allocateCacheAligned(c.bufferBytes);
  core::memoryWrite(a.get(), c.bufferBytes, seed);
  core::memoryWrite(b.get(), c.bufferBytes, seed + 1);
  for (int unit = 0; unit < 9; ++unit) stream.appendWord(core::memoryRead(a.get(), c.bufferBytes));
  for (int unit = 0; unit < 9; ++unit) stream.append(b.get(), 4096);
  for (int unit = 0; unit < 9; ++unit) stream.append(a.get(), 4096);
  for (int64_t size : c.ladderSizes) stream.appendWord(static_cast<uint64_t>(size) ^ 500000000);
  for (const MemoryTier& tier : c.tiers) {
    core::AlignedBuffer buffer = core::allocateCacheAligned(tier.bytes);
    core::memoryWrite(buffer.get(), tier.bytes, static_cast<uint64_t>(tier.bytes) + seed);
    for (int unit = 0; unit < 3; ++unit)
      stream.appendWord(core::memoryRead(buffer.get(), tier.bytes));
  }
  return foldedTestHash(seed, stream);
}

TEST(MemoryLadder, HashesExactlyTheBytesOfEveryStep) {
  // The second seed makes size + seed 0 for the first ladder size.
  for (uint64_t seed : {uint64_t{1}, ~uint64_t{16384} + 1}) {
    SCOPED_TRACE(seed);
    double t = 0;
    MemoryExtendedConfig config = smallConfig([&] { return t += 0.5; });
    config.ladderSizes = {16384, 65536};
    EXPECT_EQ(runMemoryExtended(seed, {}, config).outputHash, expectedHash(seed, config));
  }
}

TEST(MemoryLadder, FailedAllocationEndsWithThePlaceholder) {
  // Calls: A, B, then order and chain per ladder size, then one per tier.
  for (int failAt : {1, 2, 3, 6, 7}) {
    SCOPED_TRACE(failAt);
    double t = 0;
    MemoryExtendedConfig config = smallConfig([&] { return t += 0.5; });
    config.ladderSizes = {16384, 65536};
    int calls = 0;
    config.allocate = [&](int64_t bytes) {
      return ++calls == failAt ? core::AlignedBuffer{} : core::allocateCacheAligned(bytes);
    };
    MemoryExtendedResults r = runMemoryExtended(1, {}, config);
    EXPECT_TRUE(r.isPlaceholder);
    EXPECT_EQ(r.read, 1);
    EXPECT_EQ(r.readStat.seconds, 5.1);
    EXPECT_TRUE(r.latency.empty());
    EXPECT_TRUE(r.cacheTiers.empty());
    EXPECT_TRUE(r.outputHash.empty());
  }
}

TEST(LatencyTier, BoundariesOfTheTiers) {
  EXPECT_EQ(latencyTier(131072), "l1");
  EXPECT_EQ(latencyTier(131073), "l2");
  EXPECT_EQ(latencyTier(4194304), "l2");
  EXPECT_EQ(latencyTier(67108864), "l3");
  EXPECT_EQ(latencyTier(67108865), "dram");
}

}  // namespace
}  // namespace ostvale::extended
