/*
 * Tests the disk benchmark on real temporary directories under a disk-backed base, using small
 * two-chunk configurations and, where timing matters, a scripted clock. measureDisk returns
 * optional results with a reason string, runDisk only the optional results. The tests check
 * progress fractions, MB/s arithmetic over the fastest rounds, and that the scratch file is never
 * left behind or visible by name. They also cover each refusal: an unwritable or missing
 * directory, something already at the scratch name, a short write under a file-size limit, and a
 * TMPDIR in memory.
 */
#include "core/disk_bench.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/host_state.h"
#include "tests/platform/temp_tree.h"

namespace ostvale::core {
namespace {

// Two 1 MiB chunks make a 2 MiB file per round, which keeps rounds short and the expected rates
// exact.
DiskTestConfig smallConfig(const std::string& dir) {
  DiskTestConfig config;
  config.tempDir = dir;
  config.chunkBytes = 1 << 20;
  config.chunks = 2;
  return config;
}

// Also fails the test if any report is of another phase, so callers compare fractions only.
std::vector<double> withinOf(const std::vector<BenchProgress>& reports) {
  std::vector<double> within;
  for (const auto& p : reports) {
    EXPECT_EQ(p.phase, BenchPhase::disk);
    within.push_back(p.within);
  }
  return within;
}

std::string contentsOf(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

bool isEmptyDir(const std::string& dir) { return std::filesystem::is_empty(dir); }

TEST(DiskTestPath, JoinsTheDirectoryAndNameWithOneSeparator) {
  // The name carries the process id, so concurrent test processes use different files, and a
  // trailing slash is not doubled.
  std::string name = "ostvale-corven-tide-" + std::to_string(getpid()) + ".bin";
  EXPECT_EQ(diskTestPath("/tmp"), "/tmp/" + name);
  EXPECT_EQ(diskTestPath("/tmp/"), "/tmp/" + name);
}

TEST(RunDisk, MeasuresAndLeavesNoFileBehind) {
  // 1 MiB chunks go around the cache with O_DIRECT; 1,000,000-byte chunks
  // cannot, and take the path that drops the file's pages before reading.
  for (int64_t chunk : {int64_t{1} << 20, int64_t{1000000}}) {
    testing::TempTree dir(testing::diskBackedBase());
    std::vector<BenchProgress> reports;
    DiskTestConfig config = smallConfig(dir.root());
    config.chunkBytes = chunk;
    DiskOutcome outcome =
        measureDisk([&](const BenchProgress& p) { reports.push_back(p); }, config);
    ASSERT_TRUE(outcome.results.has_value()) << outcome.reason;
    EXPECT_EQ(outcome.reason, "");
    // An opening 0, then one report after each of four rounds.
    EXPECT_EQ(withinOf(reports), (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
    // fileMB is whole MiB by integer division: 2,000,000 bytes gives 1.
    EXPECT_EQ(outcome.results->fileMB, chunk * 2 / 1048576);
    EXPECT_GT(outcome.results->write.sustained, 0);
    EXPECT_GT(outcome.results->read.sustained, 0);
    EXPECT_TRUE(isEmptyDir(dir.root()));
  }
}

TEST(RunDisk, RatesAreMegabytesPerSecondOverTheFastestThreeRounds) {
  // Four rounds of 2 MiB each way. Writes take 1, 1, 4 and 1 s, reads 0.5,
  // 2, 0.5 and 0.5 s: the slow round of each kind is dropped, so the figures
  // are those of the three fast ones.
  testing::TempTree dir(testing::diskBackedBase());
  const double writeSeconds[] = {1, 1, 4, 1};
  const double readSeconds[] = {0.5, 2, 0.5, 0.5};
  // Each round reads the clock four times, write start and end then read start and end, and rounds
  // begin 10 s apart.
  std::vector<double> ticks;
  double t = 0;
  for (int r = 0; r < 4; ++r) {
    ticks.insert(ticks.end(), {t, t + writeSeconds[r], t + writeSeconds[r],
                               t + writeSeconds[r] + readSeconds[r]});
    t += 10;
  }
  size_t calls = 0;
  bool fileNamed = false;
  DiskTestConfig config = smallConfig(dir.root());
  config.clock = [&] {
    // Mid-round: the file is open, and already has no name in the directory.
    fileNamed = fileNamed || std::filesystem::exists(diskTestPath(dir.root()));
    // Past the scripted ticks it returns 99; the check on calls shows the run never gets there.
    return calls < ticks.size() ? ticks[calls++] : 99.0;
  };
  auto results = runDisk({}, config);
  ASSERT_TRUE(results.has_value());
  EXPECT_EQ(calls, ticks.size());
  EXPECT_FALSE(fileNamed);
  EXPECT_DOUBLE_EQ(results->write.sustained, 2.097152);  // 2 MiB per second, in MB/s
  EXPECT_DOUBLE_EQ(results->write.peak, 2.097152);
  // Spread is 0 because the three kept rounds took the same time, so peak equals sustained.
  EXPECT_EQ(results->write.spread, 0);
  EXPECT_DOUBLE_EQ(results->read.sustained, 4.194304);
  EXPECT_DOUBLE_EQ(results->read.peak, 4.194304);
  EXPECT_EQ(results->read.spread, 0);
}

TEST(RunDisk, ARoundWithNoMeasurableReadVoidsOnlyTheReadFigure) {
  testing::TempTree dir(testing::diskBackedBase());
  int calls = 0;
  DiskTestConfig config = smallConfig(dir.root());
  config.clock = [&] {
    int k = calls++;
    // Per round the calls return 0, 1, 7, 7: a one-second write and a read of zero duration, so no
    // round gives a read rate.
    return k % 4 < 2 ? static_cast<double>(k % 4) : 7.0;
  };
  auto results = runDisk({}, config);
  ASSERT_TRUE(results.has_value());
  EXPECT_DOUBLE_EQ(results->write.sustained, 2.097152);
  EXPECT_EQ(results->read.sustained, 0);
  EXPECT_EQ(results->read.peak, 0);
}

TEST(RunDisk, AbsentWhenTheDirectoryCannotBeWritten) {
  testing::TempTree dir(testing::diskBackedBase());
  std::vector<BenchProgress> reports;
  DiskOutcome outcome = measureDisk([&](const BenchProgress& p) { reports.push_back(p); },
                                    smallConfig(dir.path("no-such-dir")));
  EXPECT_FALSE(outcome.results.has_value());
  EXPECT_EQ(outcome.reason, kDiskUnwritable);
  // Only the opening report precedes the refusal.
  EXPECT_EQ(withinOf(reports), (std::vector<double>{0}));

  if (geteuid() != 0) {  // the superuser writes into a read-only directory anyway
    std::filesystem::create_directory(dir.path("locked"));
    std::filesystem::permissions(dir.path("locked"), std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_exec);
    // Read and execute only: creating the file fails and nothing is left in the directory.
    EXPECT_FALSE(runDisk({}, smallConfig(dir.path("locked"))).has_value());
    EXPECT_TRUE(isEmptyDir(dir.path("locked")));
    std::filesystem::permissions(dir.path("locked"), std::filesystem::perms::owner_all);
  }
}

TEST(RunDisk, NeverFollowsOrTruncatesWhatIsPlantedAtItsName) {
  testing::TempTree dir(testing::diskBackedBase());
  testing::TempTree elsewhere(testing::diskBackedBase());
  std::string path = diskTestPath(dir.root());

  elsewhere.write("precious", "keep me");
  // A symlink at the scratch name must make the run fail without writing through to its target,
  // and the link stays.
  std::filesystem::create_symlink(elsewhere.path("precious"), path);
  EXPECT_FALSE(runDisk({}, smallConfig(dir.root())).has_value());
  EXPECT_EQ(contentsOf(elsewhere.path("precious")), "keep me");
  EXPECT_TRUE(std::filesystem::is_symlink(path));  // not ours to remove

  std::filesystem::remove(path);
  // A regular file at the name is likewise neither truncated nor removed.
  dir.write(std::filesystem::path(path).filename().string(), "someone's data");
  EXPECT_FALSE(runDisk({}, smallConfig(dir.root())).has_value());
  EXPECT_EQ(contentsOf(path), "someone's data");
}

TEST(RunDisk, ARoundWithAShortWriteNeverCountsAsAFastOne) {
  testing::TempTree dir(testing::diskBackedBase());
  // Files may not grow past one and a half chunks: every round's second write
  // comes up short. The signal that limit raises is ignored so the call fails.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  // One and a half MiB: the first 1 MiB chunk fits, the second stops after half a MiB.
  limited.rlim_cur = (1 << 20) + (1 << 19);
  setrlimit(RLIMIT_FSIZE, &limited);

  DiskOutcome outcome = measureDisk({}, smallConfig(dir.root()));

  // The limit and the handler are restored right after the run, so later tests write normally.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_FALSE(outcome.results.has_value());
  EXPECT_EQ(outcome.reason, kDiskUnwritable);
  EXPECT_TRUE(isEmptyDir(dir.root()));
}

TEST(RunDisk, RefusesToReportMemorySpeedAsDiskSpeed) {
  if (!platform::isMemoryFileSystem("/dev/shm").value_or(false))
    GTEST_SKIP() << "no tmpfs at /dev/shm";
  // A $TMPDIR in memory is the user's choice: refused, with the remedy.
  testing::ScopedTmpdir tmpdir("/dev/shm");
  std::vector<BenchProgress> reports;
  DiskOutcome outcome =
      measureDisk([&](const BenchProgress& p) { reports.push_back(p); }, smallConfig(""));
  EXPECT_FALSE(outcome.results.has_value());
  EXPECT_EQ(outcome.reason, kDiskInMemory);
  EXPECT_NE(outcome.reason.find("point TMPDIR at a directory on a disk"), std::string::npos);
  EXPECT_EQ(withinOf(reports), (std::vector<double>{0}));
  // The refusal comes before any scratch file is created there.
  EXPECT_FALSE(std::filesystem::exists(diskTestPath("/dev/shm")));
}

}  // namespace
}  // namespace ostvale::core
