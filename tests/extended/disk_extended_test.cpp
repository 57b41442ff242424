#include "extended/disk_extended.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/aligned_buffer.h"
#include "core/disk_bench.h"
#include "extended/expanded_placeholders.h"
#include "platform/host_state.h"
#include "platform/unique_fd.h"
#include "tests/platform/temp_tree.h"

namespace ostvale::extended {
namespace {

constexpr uint64_t kSeed = 0x1234abcd5678ef01;

// Small files and short windows: a whole run takes about a second.
DiskExtendedConfig smallConfig(const std::string& dir) {
  DiskExtendedConfig c;
  c.tempDir = dir;
  c.randomFileBytes = 1 << 20;  // 256 blocks
  c.window = 0.05;
  c.sequentialBlockBytes = 1 << 16;
  c.sequentialPassBytes = 1 << 18;  // 4 writes a pass
  c.sequentialMarginBytes = 0;
  return c;
}

bool isEmptyDir(const std::string& dir) { return std::filesystem::is_empty(dir); }

std::string contentsOf(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// The sequential hash from its definition, with the crypto library's own
// one-shot SHA-256: per pass and write, the first 4096 bytes of the data
// block and the block counter (plus 10,000,000 per pass), little-endian.
std::string expectedSequentialHash(uint64_t seed, const DiskExtendedConfig& c) {
  std::string block(static_cast<size_t>(c.sequentialBlockBytes), '\0');
  uint64_t s = seed ^ kDiskSequentialStreamMask;
  for (char& byte : block) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    byte = static_cast<char>(s & 0xff);
  }
  std::string stream;
  const int64_t writes = c.sequentialPassBytes / c.sequentialBlockBytes;
  for (uint64_t p = 0; p < static_cast<uint64_t>(c.sequentialPasses); ++p) {
    for (int64_t w = 0; w < writes; ++w) {
      stream += block.substr(0, 4096);
      uint64_t counter = static_cast<uint64_t>(w) + p * 10000000;
      for (int k = 0; k < 8; ++k) stream.push_back(static_cast<char>(counter >> (8 * k)));
    }
  }
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(stream.data()), stream.size(), digest);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(seed));
  std::string folded = hex + std::string(reinterpret_cast<const char*>(digest), sizeof digest);
  return sha256Hex(folded);
}

// The random hash from its definition, for a clock of 0.25 s per read and
// 1 s windows: each random test runs its warm-up unit and then three units
// in each of its three passes, ten in all. One-at-a-time reads and writes append
// 16 bytes each, mixed reads 8, and the deep batches nothing; the file and
// every request hold 'Z', so the stream is 'Z' times the bytes appended.
// The offset stream (from the build's mask, written out) decides which mixed
// units read: 20 draws for the single requests, 32 for the first batch, 32
// after each of 18 timed batches, then an offset and a choice per mixed unit.
std::string expectedRandomHash(uint64_t seed) {
  core::Xorshift64 offsets{seed ^ 0x6f73747a72643461};
  for (int draw = 0; draw < 20 + 32 + 18 * 32; ++draw) offsets.next();
  size_t bytes = 10 * 16 + 10 * 16;
  for (int unit = 0; unit < 10; ++unit) {
    offsets.next();
    if (offsets.next() % 10 <= 6) bytes += 8;
  }
  std::string stream(bytes, 'Z');
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(stream.data()), stream.size(), digest);
  return sha256Hex(runSeedHex(seed) + std::string(reinterpret_cast<const char*>(digest), 32));
}

TEST(RandomBlockOffset, AlwaysAWholeBlockInsideTheFile) {
  constexpr int64_t kBlocks = 16384, kBlock = 4096;
  EXPECT_EQ(randomBlockOffset(0, kBlocks, kBlock), 0);
  // Low 14 bits all ones: the last block of the 64 MiB file.
  EXPECT_EQ(randomBlockOffset(0x3fff, kBlocks, kBlock), 67104768);
  EXPECT_EQ(randomBlockOffset(~uint64_t{0}, kBlocks, kBlock), 67104768);
  EXPECT_EQ(randomBlockOffset(0xabcd4000, kBlocks, kBlock), 0);
  core::Xorshift64 offsets{kSeed ^ kDiskOffsetStreamMask};
  for (int i = 0; i < 100000; ++i) {
    int64_t offset = randomBlockOffset(offsets.next(), kBlocks, kBlock);
    ASSERT_EQ(offset % 4096, 0);
    ASSERT_GE(offset, 0);
    ASSERT_LE(offset, 67104768);
  }
}

TEST(RandomIopsStat, MedianSpreadAndFlagOverTheFourFigures) {
  KernelStat stat = randomIopsStat({100, 110, 120, 130}, 25.5);
  EXPECT_DOUBLE_EQ(stat.median, 115);
  EXPECT_NEAR(stat.spreadPercent, 26.087, 0.001);
  EXPECT_TRUE(stat.flagged);
  EXPECT_EQ(stat.seconds, 25.5);
  stat = randomIopsStat({200, 200, 200, 200}, 1);
  EXPECT_EQ(stat.spreadPercent, 0);
  EXPECT_FALSE(stat.flagged);
}

TEST(DiskPaths, NamedForTheProcess) {
  std::string pid = std::to_string(getpid());
  EXPECT_EQ(diskRandomPath("/tmp/"), "/tmp/ostvale-zr-random-" + pid + ".bin");
  EXPECT_EQ(diskSequentialPath("/tmp"), "/tmp/ostvale-zr-seq-" + pid + ".bin");
}

TEST(MeasureDiskExtended, MeasuresUnbufferedHashesAndLeavesNoFile) {
  testing::TempTree dir(testing::diskBackedBase());
  std::vector<core::BenchProgress> reports;
  DiskExtendedConfig config = smallConfig(dir.root());
  DiskExtendedOutcome outcome = measureDiskExtended(
      kSeed, [&](const core::BenchProgress& p) { reports.push_back(p); }, config);
  ASSERT_TRUE(outcome.results.has_value()) << outcome.reason;
  EXPECT_EQ(outcome.sequentialReason, "");
  const DiskExtendedResults& r = *outcome.results;
  for (double iops : {r.readQ1Iops, r.writeQ1Iops, r.readQ32Iops, r.writeQ32Iops})
    EXPECT_GT(iops, 0);
  EXPECT_GT(r.mixed70Read30WriteMBs, 0);
  EXPECT_GT(r.sequentialWriteMBs, 0);
  EXPECT_FALSE(r.sequentialSkipped);
  EXPECT_FALSE(r.isPlaceholder);
  EXPECT_EQ(r.sequentialWriteMBs, r.sequentialStat.median);
  EXPECT_EQ(r.randomStat.median,
            medianNumber({r.readQ1Iops, r.writeQ1Iops, r.readQ32Iops, r.writeQ32Iops}));
  EXPECT_GE(r.randomStat.seconds, 15 * config.window);  // five tests of three passes
  EXPECT_TRUE(r.unbuffered);
  EXPECT_EQ(r.randomHash.size(), 64u);
  EXPECT_EQ(r.sequentialHash, expectedSequentialHash(kSeed, config));
  EXPECT_NE(r.sequentialHash, expectedSequentialHash(kSeed + 1, config));

  // Progress only in the sequential passes, rising: the end of each pass
  // weighs 0.1, 0.3, 0.3, 0.3 of the last 70 percent.
  std::vector<double> within;
  for (const auto& p : reports) {
    EXPECT_EQ(p.phase, core::BenchPhase::diskExpanded);
    EXPECT_FALSE(p.resultUpdate.has_value());
    within.push_back(p.within);
  }
  EXPECT_TRUE(std::is_sorted(within.begin(), within.end()));
  for (double end : {0.37, 0.58, 0.79, 1.0}) {
    EXPECT_TRUE(std::any_of(within.begin(), within.end(), [&](double w) {
      return std::abs(w - end) < 1e-12;
    })) << end;
  }
  EXPECT_TRUE(isEmptyDir(dir.root()));
}

// Where the kernel refuses an asynchronous I/O context, threads issue the
// deep requests and every figure is still measured, from the same units.
TEST(MeasureDiskExtended, EveryFigureAndExactHashesOnTheKernelQueueOrThreads) {
  static int refusals = 0;
  const struct {
    const char* name;
    platform::AioSetup setup;
    int refused;
    bool note;
  } cases[] = {
      {"kernel queue", platform::systemAioSetup, 0, false},
      {"set-up refused",
       [](unsigned, unsigned long*) -> long {
         ++refusals;
         errno = EAGAIN;
         return -1;
       },
       1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    refusals = 0;
    testing::TempTree dir(testing::diskBackedBase());
    DiskExtendedConfig config = smallConfig(dir.root());
    config.aioSetup = c.setup;
    config.window = 1;
    double t = 0;
    config.clock = [&] { return t += 0.25; };
    DiskExtendedOutcome outcome = measureDiskExtended(kSeed, {}, config);
    ASSERT_TRUE(outcome.results.has_value()) << outcome.reason;
    EXPECT_EQ(refusals, c.refused);
    EXPECT_EQ(outcome.queueNote.empty(), !c.note) << outcome.queueNote;

    // Three units in each 1.25 s pass.
    const DiskExtendedResults& r = *outcome.results;
    EXPECT_DOUBLE_EQ(r.readQ1Iops, 3 / 1.25);
    EXPECT_DOUBLE_EQ(r.writeQ1Iops, 3 / 1.25);
    EXPECT_DOUBLE_EQ(r.readQ32Iops, 3 * 32 / 1.25);
    EXPECT_DOUBLE_EQ(r.writeQ32Iops, 3 * 32 / 1.25);
    EXPECT_DOUBLE_EQ(r.mixed70Read30WriteMBs, 3 * 4096 / 1.25 / 1e6);
    EXPECT_DOUBLE_EQ(r.randomStat.seconds, 15 * 1.25);
    EXPECT_EQ(r.randomHash, expectedRandomHash(kSeed));
    EXPECT_GT(r.sequentialWriteMBs, 0);
    EXPECT_EQ(r.curve.size(), 3u);  // one whole second in each counted pass
    EXPECT_EQ(r.sequentialHash, expectedSequentialHash(kSeed, config));
    EXPECT_TRUE(r.unbuffered);
    EXPECT_TRUE(isEmptyDir(dir.root()));
  }
}

TEST(MeasureDiskExtended, CurveOfTheCountedPassesOnePointPerWriteAtMost) {
  // Every clock read moves 2.5 s on: each write seems to take longer than two
  // seconds, yet adds one point, and the random windows close before their
  // first unit.
  testing::TempTree dir(testing::diskBackedBase());
  DiskExtendedConfig config = smallConfig(dir.root());
  double t = 0;
  config.clock = [&] { return t += 2.5; };
  std::vector<double> within;
  auto results = runDiskExtended(
      kSeed, [&](const core::BenchProgress& p) { within.push_back(p.within); }, config);
  ASSERT_TRUE(results.has_value());

  // Four points from each of passes 1 to 3, numbered on without a gap; the
  // four of pass 0 are left out. Each covers one 64 KiB write in one read.
  ASSERT_EQ(results->curve.size(), 12u);
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(results->curve[i].second, static_cast<int64_t>(i) + 1);
    EXPECT_DOUBLE_EQ(results->curve[i].MBs, 65536 / 2.5 / 1e6);
  }
  // A pass reads the clock at its start, after each of 4 writes and at its
  // end: 256 KiB in 12.5 s.
  EXPECT_DOUBLE_EQ(results->sequentialWriteMBs, 262144 / 12.5 / 1e6);
  EXPECT_DOUBLE_EQ(results->sequentialStat.seconds, 37.5);
  EXPECT_FALSE(results->sequentialStat.flagged);
  EXPECT_EQ(results->readQ1Iops, 0);

  ASSERT_EQ(within.size(), 20u);  // four points and one end per pass
  EXPECT_NEAR(within[0], 0.3 + 0.7 * 0.1 * 0.25, 1e-12);
  EXPECT_NEAR(within[5], 0.37 + 0.7 * 0.3 * 0.25, 1e-12);
  EXPECT_NEAR(within[4], 0.37, 1e-12);
  EXPECT_NEAR(within[19], 1.0, 1e-12);
  EXPECT_TRUE(std::is_sorted(within.begin(), within.end()));
}

TEST(MeasureDiskExtended, NoRoomSkipsTheSequentialTestWithItsReason) {
  testing::TempTree dir(testing::diskBackedBase());
  DiskExtendedConfig config = smallConfig(dir.root());
  config.sequentialMarginBytes = int64_t{1} << 62;  // more than any volume has
  int reports = 0;
  DiskExtendedOutcome outcome = measureDiskExtended(
      kSeed, [&](const core::BenchProgress&) { ++reports; }, config);
  ASSERT_TRUE(outcome.results.has_value()) << outcome.reason;
  EXPECT_EQ(outcome.sequentialReason.rfind(kDiskSequentialNoRoom, 0), 0u)
      << outcome.sequentialReason;
  EXPECT_NE(outcome.sequentialReason.find(" GB free, "), std::string::npos);
  const DiskExtendedResults& r = *outcome.results;
  EXPECT_GT(r.readQ1Iops, 0);
  EXPECT_EQ(r.randomHash.size(), 64u);
  EXPECT_TRUE(r.unbuffered);      // the random figures bypassed the cache
  EXPECT_FALSE(r.isPlaceholder);  // they were measured
  // The sequential half holds the figures of a test that did not run, and
  // says so.
  EXPECT_TRUE(r.sequentialSkipped);
  DiskExtendedResults placeholder = placeholderDiskExtended();
  EXPECT_EQ(r.sequentialWriteMBs, placeholder.sequentialWriteMBs);
  EXPECT_EQ(r.sequentialStat, placeholder.sequentialStat);
  ASSERT_EQ(r.curve.size(), 1u);
  EXPECT_EQ(r.curve[0].second, 1);
  EXPECT_EQ(r.curve[0].MBs, 1.0);
  EXPECT_EQ(r.sequentialHash, "");
  EXPECT_EQ(reports, 0);
  EXPECT_TRUE(isEmptyDir(dir.root()));
}

TEST(MeasureDiskExtended, RefusesADirectoryItCannotUse) {
  testing::TempTree dir(testing::diskBackedBase());
  DiskExtendedOutcome outcome =
      measureDiskExtended(kSeed, {}, smallConfig(dir.path("no-such-dir")));
  EXPECT_FALSE(outcome.results.has_value());
  EXPECT_EQ(outcome.reason, core::kDiskUnwritable);
  EXPECT_TRUE(isEmptyDir(dir.root()));

  if (geteuid() != 0) {  // the superuser writes into a read-only directory anyway
    std::filesystem::create_directory(dir.path("locked"));
    std::filesystem::permissions(dir.path("locked"), std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_exec);
    EXPECT_FALSE(runDiskExtended(kSeed, {}, smallConfig(dir.path("locked"))).has_value());
    EXPECT_TRUE(isEmptyDir(dir.path("locked")));
    std::filesystem::permissions(dir.path("locked"), std::filesystem::perms::owner_all);
  }

  // A RAM-backed directory would measure memory, not a disk; a $TMPDIR
  // there is the user's choice and is refused too.
  if (platform::isMemoryFileSystem("/dev/shm").value_or(false)) {
    testing::TempTree shm("/dev/shm");
    testing::ScopedTmpdir tmpdir(shm.root());
    outcome = measureDiskExtended(kSeed, {}, smallConfig(""));
    EXPECT_FALSE(outcome.results.has_value());
    EXPECT_EQ(outcome.reason, core::kDiskInMemory);
    EXPECT_TRUE(isEmptyDir(shm.root()));
  }
}

TEST(MeasureDiskExtended, NeverFollowsOrTruncatesWhatIsPlantedAtItsNames) {
  testing::TempTree dir(testing::diskBackedBase());
  testing::TempTree elsewhere(testing::diskBackedBase());
  elsewhere.write("precious", "keep me");
  for (const std::string& path : {diskRandomPath(dir.root()), diskSequentialPath(dir.root())}) {
    std::filesystem::create_symlink(elsewhere.path("precious"), path);
    EXPECT_FALSE(runDiskExtended(kSeed, {}, smallConfig(dir.root())).has_value());
    EXPECT_EQ(contentsOf(elsewhere.path("precious")), "keep me");
    EXPECT_TRUE(std::filesystem::is_symlink(path));  // not ours to remove
    std::filesystem::remove(path);
  }
  std::string path = diskRandomPath(dir.root());
  dir.write(std::filesystem::path(path).filename().string(), "someone's data");
  EXPECT_FALSE(runDiskExtended(kSeed, {}, smallConfig(dir.root())).has_value());
  EXPECT_EQ(contentsOf(path), "someone's data");
}

// Files may not grow past `limit` bytes while it lives; the signal the limit
// raises is ignored so the write fails instead.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous_);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limited = saved_;
    limited.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    sigaction(SIGXFSZ, &previous_, nullptr);
  }

 private:
  struct sigaction previous_ {};
  rlimit saved_{};
};

TEST(MeasureDiskExtended, AFailedWriteEndsTheTestWithoutFigures) {
  struct Case {
    const char* what;
    int64_t sequentialPassBytes;
    rlim_t limit;
  };
  const Case cases[] = {
      {"random file fill", 1 << 18, (1 << 19) + 4096},
      {"sequential pass", 1 << 21, (1 << 20) + (1 << 19)},  // the 1 MiB random file fits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempTree dir(testing::diskBackedBase());
    DiskExtendedConfig config = smallConfig(dir.root());
    config.sequentialPassBytes = c.sequentialPassBytes;
    DiskExtendedOutcome outcome;
    {
      FileSizeLimit limit(c.limit);
      outcome = measureDiskExtended(kSeed, {}, config);
    }
    EXPECT_FALSE(outcome.results.has_value());
    EXPECT_EQ(outcome.reason, kDiskExtendedIoFailed);
    EXPECT_TRUE(isEmptyDir(dir.root()));
  }
}

TEST(RandomTests, AFailedRequestCountsNoWorkAndStopsTheTests) {
  // A descriptor open for reading only: every write fails.
  testing::TempTree dir(testing::diskBackedBase());
  dir.write("file", std::string(1 << 16, 'Z'));
  platform::UniqueFd fd(::open(dir.path("file").c_str(), O_RDONLY | O_DIRECT));
  ASSERT_TRUE(fd);
  core::AlignedBuffer block = core::allocateAligned(4096, 4096);
  DiskExtendedConfig config;
  config.randomFileBytes = 1 << 16;
  auto queue = platform::AsyncIoQueue::create(4);
  ASSERT_TRUE(queue.has_value());

  using Op = platform::AsyncIoQueue::Op;
  const struct {
    const char* what;
    std::function<double(RandomTests&)> failing;
  } cases[] = {
      {"one write", [](RandomTests& t) { return t.writeOne(); }},
      {"a batch of writes", [](RandomTests& t) { return t.batchUnit(Op::write, true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RandomTests tests(fd.get(), block.get(), config, kSeed, *queue);
    tests.drawBatch();
    EXPECT_EQ(tests.readOne(), 1);
    EXPECT_EQ(tests.batchUnit(Op::read, true), 4);
    EXPECT_FALSE(tests.failed());
    EXPECT_EQ(c.failing(tests), 0);
    EXPECT_TRUE(tests.failed());
    // Nothing after a failure counts, not even requests that would work.
    EXPECT_EQ(tests.readOne(), 0);
    EXPECT_EQ(tests.mixedOne(), 0);
    EXPECT_EQ(tests.batchUnit(Op::read, true), 0);
  }
}

}  // namespace
}  // namespace ostvale::extended
