/*
 * Tests the preflight checks. backgroundCpuPercent is run on scripted tick readings with a sleep
 * that records its calls. The disk-space helpers are checked, and runPreflight is run on the
 * laptop fixture and on an empty temporary tree. The tick reader, sleep and free-bytes lookup are
 * all passed in through PreflightConfig, so most cases need neither real waiting nor the machine's
 * own counters.
 */
#include "core/preflight.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <deque>

#include "tests/platform/temp_tree.h"

namespace ostvale::core {
namespace {

using platform::CpuTicks;
const std::string kLaptop = OSTVALE_TEST_DATA_DIR "/../platform/fixtures/laptop";

// Hands out scripted readings in order; an absent one is a failed read.
struct ScriptedTicks {
  // Readings are taken from the front. A nullopt entry or an empty deque both count as a failed
  // read.
  std::deque<std::optional<CpuTicks>> readings;
  std::optional<CpuTicks> operator()() {
    if (readings.empty()) return std::nullopt;
    auto next = readings.front();
    readings.pop_front();
    return next;
  }
};

// The busy ticks go in the first field, the middle two stay 0, and idle goes in the last.
CpuTicks ticks(uint64_t busy, uint64_t idle) { return CpuTicks{busy, 0, 0, idle}; }

TEST(BackgroundCpuPercent, AveragesTheRoundsThatGaveASample) {
  struct Case {
    const char* name;
    std::deque<std::optional<CpuTicks>> readings;
    int64_t percent;
  } cases[] = {
      {"one round, a quarter busy", {ticks(0, 0), ticks(25, 75)}, 25},
      {"counters that do not move give no sample", {ticks(5, 5), ticks(5, 5)}, 0},
      {"every read failing", {}, 0},
      // 10 %, no sample (first read failed), 33.3 -> 33: mean 21.5 -> 22.
      {"mean of whole percents, halves away from zero",
       {ticks(0, 0), ticks(10, 90), std::nullopt, ticks(0, 0), ticks(1, 2)},
       22},
      {"fully busy", {CpuTicks{10, 10, 10, 0}, CpuTicks{20, 20, 20, 0}}, 100},
  };
  for (auto& c : cases) {
    int sleeps = 0;
    double slept = 0;
    ScriptedTicks script{c.readings};
    // Five rounds are run, each waiting 1.0 second. std::ref lets the call use up this script's
    // deque in place.
    int64_t percent = backgroundCpuPercent(
        std::ref(script), [&](double s) { ++sleeps, slept += s; }, 5, 1.0);
    EXPECT_EQ(percent, c.percent) << c.name;
    // Every round waits its second, a failed read included.
    EXPECT_EQ(sleeps, 5) << c.name;
    EXPECT_DOUBLE_EQ(slept, 5.0) << c.name;
  }
}

TEST(BackgroundCpuPercent, CountsUserNiceAndSystemAsBusy) {
  // 10 + 20 + 30 busy ticks out of 100 in total gives 60 %.
  ScriptedTicks script{{CpuTicks{0, 0, 0, 0}, CpuTicks{10, 20, 30, 40}}};
  EXPECT_EQ(backgroundCpuPercent(
                std::ref(script), [](double) {}, 1, 1.0),
            60);
}

TEST(FreeDisk, WholeDecimalGigabytes) {
  // Integer division by 10^9 truncates, so 1999999999 bytes is still 1. No reading, or a volume
  // that does not exist, gives 0.
  EXPECT_EQ(wholeDecimalGB(999999999ull), 0);
  EXPECT_EQ(wholeDecimalGB(1000000000ull), 1);
  EXPECT_EQ(wholeDecimalGB(1999999999ull), 1);
  EXPECT_EQ(wholeDecimalGB(std::nullopt), 0);
  EXPECT_EQ(systemFreeDiskGB("/no/such/volume"), 0);
  // The volume's own count of blocks free to this user, read here directly.
  struct statvfs volume {};
  ASSERT_EQ(statvfs("/", &volume), 0);
  // f_bavail × f_frsize is the free space in bytes available to an unprivileged user. The 1.0
  // tolerance allows for free space changing between the two reads.
  auto expected = static_cast<int64_t>(static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize /
                                       1000000000ull);
  EXPECT_NEAR(static_cast<double>(systemFreeDiskGB("/")), static_cast<double>(expected), 1.0);
}

// A case passes from one whole decimal gigabyte upward, and no reading counts as 0 and fails.
TEST(RunPreflight, DiskSpaceIsSufficientFromOneDecimalGigabyte) {
  struct Case {
    std::optional<uint64_t> bytes;
    int64_t gb;
    bool ok;
  } cases[] = {
      {999999999ull, 0, false},
      {1000000000ull, 1, true},
      {250000000000ull, 250, true},
      {std::nullopt, 0, false},
  };
  for (const auto& c : cases) {
    PreflightConfig config;
    config.root = kLaptop;
    // Zero load rounds keep these cases from sampling CPU load.
    config.loadRounds = 0;
    config.availableBytes = [&](const std::string& path) {
      // The lookup must be asked about the configured root.
      EXPECT_EQ(path, kLaptop);
      return c.bytes;
    };
    PreflightResults r = runPreflight(config);
    EXPECT_EQ(r.freeDiskGB, c.gb);
    EXPECT_EQ(r.diskSpaceOk, c.ok);
  }
}

TEST(RunPreflight, ReadsTheStateOfTheFixtureMachine) {
  // One round reads 1 busy tick out of 2, which is 50 %. The later rounds find the script empty,
  // give no sample, and do not lower the mean.
  ScriptedTicks script{{ticks(0, 0), ticks(1, 1)}};
  PreflightConfig config;
  config.root = kLaptop;
  config.readTicks = std::ref(script);
  // A sleep that does nothing keeps the test from really waiting.
  config.sleep = [](double) {};
  PreflightResults r = runPreflight(config);
  EXPECT_EQ(r.backgroundCpuPercent, 50);
  EXPECT_TRUE(r.vmDetected);
  EXPECT_FALSE(r.firmwareVirtualization);
  EXPECT_EQ(r.powerSource, "ac");
  EXPECT_EQ(r.thermalState, "fair");
  EXPECT_TRUE(r.lowPowerMode);
}

TEST(RunPreflight, FallsBackOnAnEmptyTree) {
  testing::TempTree tree;
  PreflightConfig config;
  config.root = tree.root();
  int sleeps = 0;
  config.sleep = [&](double) { ++sleeps; };
  PreflightResults r = runPreflight(config);  // the real tick reader finds no /proc/stat
  // The default configuration waits through five rounds even though every read fails.
  EXPECT_EQ(sleeps, 5);
  EXPECT_EQ(r.backgroundCpuPercent, 0);
  EXPECT_FALSE(r.vmDetected);
  EXPECT_EQ(r.powerSource, "unknown");
  EXPECT_EQ(r.thermalState, "unknown");
  EXPECT_FALSE(r.lowPowerMode);
}

}  // namespace
}  // namespace ostvale::core
