#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/numeric.h"
#include "core/phases.h"
#include "extended/expanded_records.h"
#include "extended/hashing.h"
#include "platform/async_io.h"
#include "platform/clock.h"

namespace ostvale::extended {

// Build constants XORed into the run seed: one starts the stream of random
// offsets, the other the sequential test's data. The uploaded hashes depend
// on them, so a build never changes them.
inline constexpr uint64_t kDiskOffsetStreamMask = 0x6f73747a72643461;      // "ostzrd4a"
inline constexpr uint64_t kDiskSequentialStreamMask = 0x5a52736571773862;  // "ZRseqw8b"

// Why the test, or its sequential half, did not run.
// "Could not write" and "in memory" are the base disk test's texts
// (core::kDiskUnwritable, core::kDiskInMemory).
inline constexpr const char* kDiskExtendedBadSizes =
    "the configured sizes do not suit unbuffered I/O";
inline constexpr const char* kDiskExtendedNoDirectIo =
    "the temp directory's file system does not allow unbuffered I/O";
inline constexpr const char* kDiskExtendedNoQueue =
    "neither an asynchronous I/O queue nor threads to keep the requests in flight together";
// Followed by the queue depth and " threads"; the figures are still measured.
inline constexpr const char* kDiskExtendedThreadedQueue =
    "the kernel refused an asynchronous I/O queue; the deep tests issue their requests from ";
inline constexpr const char* kDiskExtendedIoFailed = "a read or write on the temp directory failed";
// Followed by the figures, e.g. "12.0 GB free, 19.3 GB needed".
inline constexpr const char* kDiskSequentialNoRoom =
    "sequential write test skipped: not enough free space in the temp directory";
inline constexpr const char* kDiskSequentialSpaceUnknown =
    "sequential write test skipped: the free space of the temp directory cannot be read";

struct DiskExtendedConfig {
  std::string tempDir;                         // empty: platform::diskTempDir()
  int64_t blockBytes = 4096;                   // one random request; a multiple of 4096
  int64_t randomFileBytes = 67108864;          // 16,384 blocks, a power of two of them
  int queueDepth = 32;                         // requests in flight in the deep tests
  double window = 1.7;                         // seconds per timed pass of a random test
  int64_t sequentialBlockBytes = 8388608;      // one sequential write
  int64_t sequentialPassBytes = 17179869184;   // 16 GiB written per sequential pass
  int sequentialPasses = 4;                    // the first one is not counted
  int64_t sequentialMarginBytes = 2147483648;  // free space the sequential file must leave
  std::function<double()> clock = platform::now;
  platform::AioSetup aioSetup = platform::systemAioSetup;
};

struct DiskExtendedOutcome {
  std::optional<DiskExtendedResults> results;
  std::string reason;            // why `results` is absent; empty when present
  std::string sequentialReason;  // why the sequential test did not run; empty when it ran
  std::string queueNote;         // how the deep tests ran without the kernel's queue
};

// Byte offset of the random block that offset-stream state `state` picks in
// a file of `fileBlocks` blocks (a power of two) of `blockBytes` each.
inline int64_t randomBlockOffset(uint64_t state, int64_t fileBlocks, int64_t blockBytes) {
  return static_cast<int64_t>(state & static_cast<uint64_t>(fileBlocks - 1)) * blockBytes;
}

// The random tests over one open file of `config.randomFileBytes`: each
// unit draws from one offset stream and hashes what it read or wrote into
// one stream. A request that fails or moves fewer bytes than asked marks the
// tests failed, and from then on no unit does work: a failure never shows
// as a fast device. Each unit returns the work it did.
class RandomTests {
 public:
  RandomTests(int fd, unsigned char* block, const DiskExtendedConfig& config, uint64_t seed,
              platform::AsyncIoQueue& queue);

  bool failed() const { return failed_; }
  Sha256Stream& stream() { return stream_; }

  double readOne();   // one read at the next offset; 1 request
  double writeOne();  // one write at the next offset; 1 request
  double mixedOne();  // a read seven times in ten, else a write; its bytes
  // Offsets for the next batch.
  void drawBatch();
  // One batch at the current offsets, all in flight together; `drawAfter`
  // picks the next batch's offsets once this one has completed. The bytes
  // read are not hashed. Returns the requests.
  double batchUnit(platform::AsyncIoQueue::Op op, bool drawAfter);

 private:
  size_t size() const { return static_cast<size_t>(blockBytes_); }
  int64_t nextOffset();
  bool whole(ssize_t n);

  int fd_;
  unsigned char* block_;  // 4096-aligned, `blockBytes` long
  int64_t blockBytes_;
  int64_t fileBlocks_;
  core::Xorshift64 offsets_;
  platform::AsyncIoQueue& queue_;
  std::vector<int64_t> batch_;
  Sha256Stream stream_;
  bool failed_ = false;
};

// Statistics over the four IOPS figures (read and write, one and many in
// flight); `seconds` is the time of all random passes.
KernelStat randomIopsStat(const std::array<double, 4>& iops, double seconds);

// The file names in `dir`: "ostvale-zr-random-<pid>.bin", "ostvale-zr-seq-<pid>.bin".
std::string diskRandomPath(const std::string& dir);
std::string diskSequentialPath(const std::string& dir);

// Random 4 KiB reads and writes one at a time and `queueDepth` at a time, a
// 70/30 random mix and long sequential writes whose per-second rates form a
// curve, all bypassing the page cache; reports in phase diskExpanded during
// the sequential passes.
DiskExtendedOutcome measureDiskExtended(uint64_t seed, const core::ProgressFn& progress,
                                        const DiskExtendedConfig& config = {});

// The figures of `measureDiskExtended`; absent when the test could not run.
// Says on standard error why the test or its sequential half was refused,
// and when the deep tests ran on threads.
std::optional<DiskExtendedResults> runDiskExtended(uint64_t seed, const core::ProgressFn& progress,
                                                   const DiskExtendedConfig& config = {});

}  // namespace ostvale::extended
