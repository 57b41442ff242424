#include "core/memory_bench.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace ostvale::core {
namespace {

constexpr uint64_t kSeed = 0x9E3779B97F4A7C15ull;

TEST(MemoryRead, FoldsWordsThroughSixteenLanes) {
  // Both forms of the kernel: the one this CPU picks and the 128-bit one.
  for (auto read : {memoryRead, memoryReadSse2}) {
    std::vector<uint64_t> words(20);
    for (size_t i = 0; i < words.size(); ++i)
      words[i] = (uint64_t{1} << i) | (uint64_t{0xFF} << 56);
    EXPECT_EQ(read(words.data(), 0), 0u);
    EXPECT_EQ(read(words.data(), 8), words[0]);
    // One 128-byte block puts a word in each lane; the tail words all go to
    // lane 0. The lanes are then added, so a carry shows the sum is no XOR.
    uint64_t expected = 0;
    for (int j = 0; j < 16; ++j) expected += (j == 0 ? words[0] ^ words[16] ^ words[17] : words[j]);
    EXPECT_EQ(read(words.data(), 18 * 8), expected);
    // Lane j of the second block XORs into lane j of the first; an
    // unaligned start reads the same.
    std::vector<uint64_t> twoBlocks(33, 0);
    twoBlocks[3] = 0xF0;
    twoBlocks[19] = 0x0F;
    twoBlocks[4] = 0x5;
    EXPECT_EQ(read(twoBlocks.data(), 256), 0xFFu + 0x5u);
    std::vector<unsigned char> shifted(256 + 1);
    std::memcpy(shifted.data() + 1, twoBlocks.data(), 256);
    EXPECT_EQ(read(shifted.data() + 1, 256), 0xFFu + 0x5u);
  }
}

TEST(MemoryWrite, WritesThePatternThenTheSeedInTheTail) {
  std::vector<uint64_t> words(10, 0);
  const uint64_t s = 0x1122334455667788ull;
  memoryWrite(words.data(), 9 * 8, s);
  const uint64_t p1 = s ^ kSeed, p2 = s + 0x0123456789ABCDEFull, p3 = ~s;
  EXPECT_EQ(words, (std::vector<uint64_t>{s, p1, p2, p3, s, p1, p2, p3, s, 0}));
}

TEST(MemoryRead, OfAnEvenNumberOfWrittenBlocksIsZero) {
  std::vector<uint64_t> words(64);
  memoryWrite(words.data(), 512, 42);
  EXPECT_EQ(memoryRead(words.data(), 512), 0u);
  EXPECT_NE(memoryRead(words.data(), 128), 0u);
}

TEST(Trimmed, DropsTheSlowestOfThreeOrMore) {
  EXPECT_EQ(trimmed({3, 1, 2}), (std::vector<double>{1, 2}));
  EXPECT_EQ(trimmed({2, 1}), (std::vector<double>{2, 1}));
  EXPECT_EQ(trimmed({}), (std::vector<double>{}));
  EXPECT_EQ(trimmed({4, 4, 1, 9}), (std::vector<double>{1, 4, 4}));
}

TEST(Throughput, RatesFromPassTimes) {
  for (const auto& times :
       {std::vector<double>{}, std::vector<double>{1, 0, 1}, std::vector<double>{1, -1}}) {
    Throughput t = throughput(268435456, times, 1);
    EXPECT_EQ(t.sustained, 0);
    EXPECT_EQ(t.peak, 0);
    EXPECT_EQ(t.spread, 0);
  }
  std::vector<double> equal(6, 0.05);
  Throughput read = throughput(268435456, equal, 1);
  EXPECT_DOUBLE_EQ(read.sustained, 0.268435456 / 0.05);
  EXPECT_DOUBLE_EQ(read.peak, 0.268435456 / 0.05);
  EXPECT_DOUBLE_EQ(read.spread, 0);
  Throughput copy = throughput(268435456, equal, 2);
  EXPECT_DOUBLE_EQ(copy.sustained, 2 * 0.268435456 / 0.05);
  // 1 GB passes of 1 s and 2 s: 1.5 s mean, peak 1, slowest 0.5.
  Throughput mixed = throughput(1e9, {1, 2}, 1);
  EXPECT_DOUBLE_EQ(mixed.sustained, 2 / 3.0);
  EXPECT_DOUBLE_EQ(mixed.peak, 1);
  EXPECT_DOUBLE_EQ(mixed.spread, 0.5 / (2 / 3.0));
}

TEST(RunMemory, ReportsEveryPassAndKeepsTheChecksumOfEveryRun) {
  std::vector<double> within;
  MemoryTestConfig config;
  config.bytes = 1 << 20;
  MemoryResults r = runMemory(
      [&](const BenchProgress& p) {
        EXPECT_EQ(p.phase, BenchPhase::memory);
        within.push_back(p.within);
      },
      config);
  ASSERT_EQ(within.size(), 22u);
  for (int k = 0; k <= 21; ++k) EXPECT_DOUBLE_EQ(within[k], k / 21.0) << k;
  // Each read pass folds to 0; the destination's first word is the source's.
  EXPECT_EQ(r.checksum, kSeed);
  EXPECT_EQ(r.bytes, 1 << 20);
  for (const Throughput& t : {r.read, r.write, r.copy}) {
    EXPECT_GT(t.sustained, 0);
    EXPECT_GE(t.peak, t.sustained);
    EXPECT_GE(t.spread, 0);
  }
}

TEST(RunMemory, TheSlowestPassOfEachKindIsDropped) {
  // Three passes of each kind, each 1 s but for one 5 s pass per kind: the
  // figures are those of 1 s passes, as if the slow pass had not happened.
  MemoryTestConfig config;
  config.bytes = 1 << 20;
  config.passes = 3;
  const double seconds[] = {1, 5, 1, 1, 1, 5, 5, 1, 1};
  int calls = 0;
  double t = 0;
  config.clock = [&] {
    int k = calls++;
    if (k % 2 == 1) t += seconds[k / 2];
    return t;
  };
  MemoryResults r = runMemory({}, config);
  EXPECT_EQ(calls, 18);
  const double gbPerSecond = (1 << 20) / 1e9;
  for (const Throughput& t : {r.read, r.write}) {
    EXPECT_DOUBLE_EQ(t.sustained, gbPerSecond);
    EXPECT_DOUBLE_EQ(t.peak, gbPerSecond);
    EXPECT_EQ(t.spread, 0);
  }
  EXPECT_DOUBLE_EQ(r.copy.sustained, 2 * gbPerSecond);
}

TEST(RunMemory, EndsCleanlyWhenTheBuffersCannotBeHad) {
  std::vector<double> within;
  MemoryTestConfig config;
  config.bytes = int64_t{1} << 62;
  MemoryResults r = runMemory([&](const BenchProgress& p) { within.push_back(p.within); }, config);
  EXPECT_EQ(within, (std::vector<double>{0}));
  EXPECT_EQ(r.bytes, 0);
  EXPECT_EQ(r.read.sustained, 0);
  EXPECT_EQ(r.write.sustained, 0);
  EXPECT_EQ(r.copy.sustained, 0);
  EXPECT_EQ(r.checksum, 0u);
}

}  // namespace
}  // namespace ostvale::core
