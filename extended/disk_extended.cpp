#include "extended/disk_extended.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/aligned_buffer.h"
#include "core/disk_bench.h"
#include "core/format.h"
#include "core/numeric.h"
#include "extended/expanded_placeholders.h"
#include "extended/hashing.h"
#include "extended/three_pass.h"
#include "platform/async_io.h"
#include "platform/host_state.h"
#include "platform/temp_dir.h"
#include "platform/text_file.h"
#include "platform/unique_fd.h"

namespace ostvale::extended {
namespace {

using platform::AsyncIoQueue;
using platform::UniqueFd;

// Direct I/O wants buffer addresses, sizes and offsets on the device's
// logical block; 4096 covers every common device.
constexpr int64_t kDirectAlignment = 4096;
// The random file and every random request hold this byte.
constexpr unsigned char kFillByte = 'Z';
// Share of the sequential progress taken by the first, uncounted pass; the
// counted passes share the rest equally (0.1, 0.3, 0.3, 0.3 for four).
constexpr double kFirstPassWeight = 0.1;
// Added per pass to the block counter hashed after each sequential write.
constexpr uint64_t kPassCounterStep = 10000000;

constexpr uint64_t kGigabyte = 1000000000;

// An outcome without figures, and why.
DiskExtendedOutcome notRun(std::string reason) {
  DiskExtendedOutcome outcome;
  outcome.reason = std::move(reason);
  return outcome;
}

struct Opened {
  UniqueFd fd;
  const char* reason = nullptr;  // set when `fd` is not open
};

// Creates `path` for this test alone: exclusively and without following a
// symbolic link, so a name planted in a shared directory is refused rather
// than written through or truncated; owner-only. The name is removed at once,
// so the file goes with its descriptor, even if the process dies. Then the
// page cache is bypassed; where the file system refuses that, the file is
// given up, never used buffered.
Opened createDirectFile(const std::string& path, int access) {
  UniqueFd fd(::open(path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return {UniqueFd(), core::kDiskUnwritable};
  if (::unlink(path.c_str()) != 0) return {UniqueFd(), core::kDiskUnwritable};
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_DIRECT) != 0)
    return {UniqueFd(), kDiskExtendedNoDirectIo};
  return {std::move(fd), nullptr};
}

bool sizesSuitDirectIo(const DiskExtendedConfig& c) {
  auto aligned = [](int64_t bytes) { return bytes > 0 && bytes % kDirectAlignment == 0; };
  int64_t blocks = c.blockBytes > 0 ? c.randomFileBytes / c.blockBytes : 0;
  return aligned(c.blockBytes) && aligned(c.sequentialBlockBytes) && blocks > 0 &&
         blocks * c.blockBytes == c.randomFileBytes && (blocks & (blocks - 1)) == 0 &&
         c.queueDepth > 0 && c.sequentialPassBytes > 0 && c.sequentialPasses >= 2 && c.window > 0;
}

// Why the sequential file cannot be written here, or nothing when it can.
std::string sequentialRefusal(const std::string& dir, const DiskExtendedConfig& c) {
  std::optional<uint64_t> free = platform::availableBytes(dir);
  if (!free) return kDiskSequentialSpaceUnknown;
  // A pass ends with the write that reaches its size, so the file may run
  // past it to the next whole block.
  uint64_t block = static_cast<uint64_t>(c.sequentialBlockBytes);
  uint64_t file = (static_cast<uint64_t>(c.sequentialPassBytes) + block - 1) / block * block;
  uint64_t needed = file + static_cast<uint64_t>(std::max<int64_t>(c.sequentialMarginBytes, 0));
  if (*free >= needed) return {};
  return core::formatC("%s (%.1f GB free, %.1f GB needed)", kDiskSequentialNoRoom,
                       static_cast<double>(*free) / kGigabyte,
                       static_cast<double>(needed) / kGigabyte);
}

struct SequentialFigures {
  std::vector<double> rates;  // MB/s of the counted passes
  double seconds = 0;
  std::vector<DiskCurvePoint> curve;
  std::string hash;
};

// The sequential passes: each writes a fresh file from empty in whole blocks
// of non-repeating data, synced inside its time. Nothing when a file cannot
// be made or a write, sync or close fails.
std::optional<SequentialFigures> runSequential(uint64_t seed, const std::string& path,
                                               const core::ProgressFn& progress,
                                               const DiskExtendedConfig& c) {
  const auto& clock = c.clock;
  const int64_t blockBytes = c.sequentialBlockBytes;
  core::AlignedBuffer buffer = core::allocateAligned(kDirectAlignment, blockBytes);
  if (!buffer) return std::nullopt;
  core::Xorshift64 data{seed ^ kDiskSequentialStreamMask};
  for (int64_t i = 0; i < blockBytes; ++i)
    buffer.get()[i] = static_cast<unsigned char>(data.next());

  const double laterWeight = (1 - kFirstPassWeight) / (c.sequentialPasses - 1);
  auto report = [&](double within) {
    if (progress)
      progress(core::BenchProgress{core::BenchPhase::diskExpanded, std::min(1.0, within)});
  };

  Sha256Stream stream;
  SequentialFigures figures;
  double weightBefore = 0;
  for (int p = 0; p < c.sequentialPasses; ++p) {
    const double weight = p == 0 ? kFirstPassWeight : laterWeight;
    Opened file = createDirectFile(path, O_WRONLY);
    if (!file.fd) return std::nullopt;

    double secondStart = clock();
    const double passStart = secondStart;
    std::vector<DiskCurvePoint> passCurve;
    int64_t written = 0, atLastPoint = 0;
    bool ok = true;
    while (written < c.sequentialPassBytes) {
      ssize_t n = ::write(file.fd.get(), buffer.get(), static_cast<size_t>(blockBytes));
      if (n != static_cast<ssize_t>(blockBytes)) {
        ok = false;
        break;
      }
      stream.append(buffer.get(), std::min<size_t>(static_cast<size_t>(n), 4096));
      uint64_t counter =
          static_cast<uint64_t>(written / blockBytes) + static_cast<uint64_t>(p) * kPassCounterStep;
      unsigned char little[8];
      for (int k = 0; k < 8; ++k) little[k] = static_cast<unsigned char>(counter >> (8 * k));
      stream.append(little, sizeof little);
      written += n;

      // At most one point per write, however long the write took.
      double t = clock();
      if (static_cast<double>(passCurve.size()) < std::floor(t - passStart)) {
        double mbs =
            static_cast<double>(written - atLastPoint) / std::max(t - secondStart, 1e-9) / 1e6;
        passCurve.push_back({static_cast<int64_t>(passCurve.size()) + 1, mbs});
        secondStart = t;
        atLastPoint = written;
        report(0.3 + 0.7 * (weightBefore + weight * static_cast<double>(written) /
                                               static_cast<double>(c.sequentialPassBytes)));
      }
    }
    // Data the device did not take counts for nothing.
    ok = ok && ::fsync(file.fd.get()) == 0;
    const double passEnd = clock();
    // Closing the unlinked file gives its blocks back to the file system,
    // bookkeeping that is no part of the writing, so it stays out of the time.
    ok = ::close(file.fd.release()) == 0 && ok;
    if (!ok) return std::nullopt;

    weightBefore += weight;
    report(0.3 + 0.7 * weightBefore);
    if (p == 0) continue;  // the first pass only brings the device to speed
    double elapsed = std::max(passEnd - passStart, 1e-9);
    figures.rates.push_back(static_cast<double>(written) / elapsed / 1e6);
    figures.seconds += elapsed;
    for (DiskCurvePoint point : passCurve) {
      point.second = static_cast<int64_t>(figures.curve.size()) + 1;
      figures.curve.push_back(point);
    }
  }
  figures.hash = foldedTestHash(seed, stream);
  return figures;
}

}  // namespace

RandomTests::RandomTests(int fd, unsigned char* block, const DiskExtendedConfig& config,
                         uint64_t seed, platform::AsyncIoQueue& queue)
    : fd_(fd),
      block_(block),
      blockBytes_(config.blockBytes),
      fileBlocks_(config.randomFileBytes / config.blockBytes),
      offsets_{seed ^ kDiskOffsetStreamMask},
      queue_(queue),
      batch_(static_cast<size_t>(queue.depth())) {}

double RandomTests::readOne() {
  if (failed_ || !whole(::pread(fd_, block_, size(), nextOffset()))) return 0;
  stream_.append(block_, 16);
  return 1;
}

double RandomTests::writeOne() {
  if (failed_ || !whole(::pwrite(fd_, block_, size(), nextOffset()))) return 0;
  stream_.append(block_, 16);
  return 1;
}

double RandomTests::mixedOne() {
  if (failed_) return 0;
  int64_t offset = nextOffset();
  if (offsets_.next() % 10 <= 6) {
    if (!whole(::pread(fd_, block_, size(), offset))) return 0;
    stream_.append(block_, 8);
  } else if (!whole(::pwrite(fd_, block_, size(), offset))) {
    return 0;
  }
  return static_cast<double>(blockBytes_);
}

void RandomTests::drawBatch() {
  for (int64_t& offset : batch_) offset = nextOffset();
}

double RandomTests::batchUnit(platform::AsyncIoQueue::Op op, bool drawAfter) {
  if (failed_) return 0;
  if (!queue_.runBatch(op, fd_, block_, size(), batch_)) {
    failed_ = true;
    return 0;
  }
  if (drawAfter) drawBatch();
  return static_cast<double>(batch_.size());
}

int64_t RandomTests::nextOffset() {
  return randomBlockOffset(offsets_.next(), fileBlocks_, blockBytes_);
}

bool RandomTests::whole(ssize_t n) {
  if (n != static_cast<ssize_t>(blockBytes_)) failed_ = true;
  return !failed_;
}

KernelStat randomIopsStat(const std::array<double, 4>& iops, double seconds) {
  return kernelStatOfRates(std::vector<double>(iops.begin(), iops.end()), seconds);
}

std::string diskRandomPath(const std::string& dir) {
  return platform::joinPath(dir, "ostvale-zr-random-" + std::to_string(::getpid()) + ".bin");
}

std::string diskSequentialPath(const std::string& dir) {
  return platform::joinPath(dir, "ostvale-zr-seq-" + std::to_string(::getpid()) + ".bin");
}

DiskExtendedOutcome measureDiskExtended(uint64_t seed, const core::ProgressFn& progress,
                                        const DiskExtendedConfig& config) {
  DiskExtendedConfig c = config;
  if (!c.clock) c.clock = platform::now;
  const std::string dir = c.tempDir.empty() ? platform::diskTempDir() : c.tempDir;
  if (!sizesSuitDirectIo(c)) return notRun(kDiskExtendedBadSizes);
  // A RAM-backed directory would report memory speed as the disk's, and the
  // sequential files would fill the memory.
  if (platform::isMemoryFileSystem(dir).value_or(false)) return notRun(core::kDiskInMemory);

  // The block buffer outlives the queue, whose requests point into it.
  core::AlignedBuffer block = core::allocateAligned(kDirectAlignment, c.blockBytes);
  if (!block) return notRun(core::kDiskUnwritable);
  std::memset(block.get(), kFillByte, static_cast<size_t>(c.blockBytes));
  std::optional<AsyncIoQueue> queue = AsyncIoQueue::create(c.queueDepth, c.aioSetup);
  if (!queue) return notRun(kDiskExtendedNoQueue);
  DiskExtendedOutcome outcome;
  if (queue->method() == AsyncIoQueue::Method::threads)
    outcome.queueNote = core::formatC("%s%d threads", kDiskExtendedThreadedQueue, c.queueDepth);

  Opened random = createDirectFile(diskRandomPath(dir), O_RDWR);
  if (!random.fd) return notRun(random.reason);
  const int fd = random.fd.get();
  for (int64_t filled = 0; filled < c.randomFileBytes; filled += c.blockBytes) {
    if (::write(fd, block.get(), static_cast<size_t>(c.blockBytes)) != c.blockBytes)
      return notRun(kDiskExtendedIoFailed);
  }
  if (::fsync(fd) != 0) return notRun(kDiskExtendedIoFailed);

  // Each random test: one untimed unit, then three timed passes. After a
  // failure the tests that remain are not started.
  RandomTests tests(fd, block.get(), c, seed, *queue);
  double randomSeconds = 0;
  auto measure = [&](const std::function<double()>& unit, const std::function<double()>& warmUp) {
    if (tests.failed()) return 0.0;
    warmUp();
    const auto stat = runThreePassesUntilFailure(
        c.window,
        [&]() -> std::optional<double> {
          const double done = unit();
          if (tests.failed()) return std::nullopt;
          return done;
        },
        c.clock);
    if (!stat) return 0.0;
    randomSeconds += stat->seconds;
    return stat->median;
  };
  auto readOne = [&] { return tests.readOne(); };
  auto writeOne = [&] { return tests.writeOne(); };
  auto mixedOne = [&] { return tests.mixedOne(); };
  using Op = AsyncIoQueue::Op;

  // Sequential passes refused for room leave the stand-in's sequential figures.
  DiskExtendedResults r = placeholderDiskExtended();
  r.isPlaceholder = false;
  r.readQ1Iops = measure(readOne, readOne);
  r.writeQ1Iops = measure(writeOne, writeOne);
  tests.drawBatch();
  r.readQ32Iops = measure([&] { return tests.batchUnit(Op::read, true); },
                          [&] { return tests.batchUnit(Op::read, false); });
  r.writeQ32Iops = measure([&] { return tests.batchUnit(Op::write, true); },
                           [&] { return tests.batchUnit(Op::write, false); });
  r.mixed70Read30WriteMBs = measure(mixedOne, mixedOne) / 1e6;
  if (tests.failed()) return notRun(kDiskExtendedIoFailed);
  r.randomStat =
      randomIopsStat({r.readQ1Iops, r.writeQ1Iops, r.readQ32Iops, r.writeQ32Iops}, randomSeconds);
  r.randomHash = foldedTestHash(seed, tests.stream());
  r.unbuffered = true;

  // Without room the sequential figures stay placeholders (as when the whole
  // test cannot run) and the reason says why.
  outcome.sequentialReason = sequentialRefusal(dir, c);
  if (outcome.sequentialReason.empty()) {
    auto sequential = runSequential(seed, diskSequentialPath(dir), progress, c);
    if (!sequential) return notRun(kDiskExtendedIoFailed);
    r.sequentialStat = kernelStatOfRates(sequential->rates, sequential->seconds);
    r.sequentialWriteMBs = r.sequentialStat.median;
    r.curve = std::move(sequential->curve);
    r.sequentialHash = std::move(sequential->hash);
  } else {
    r.sequentialSkipped = true;
  }
  outcome.results = std::move(r);
  return outcome;
}

std::optional<DiskExtendedResults> runDiskExtended(uint64_t seed, const core::ProgressFn& progress,
                                                   const DiskExtendedConfig& config) {
  DiskExtendedOutcome outcome = measureDiskExtended(seed, progress, config);
  if (outcome.results && !outcome.queueNote.empty())
    std::fprintf(stderr, "Extended disk: %s\n", outcome.queueNote.c_str());
  if (!outcome.sequentialReason.empty())
    std::fprintf(stderr, "Extended disk: %s\n", outcome.sequentialReason.c_str());
  else if (outcome.reason == core::kDiskInMemory)
    std::fprintf(stderr, "Extended disk: not run: %s\n", outcome.reason.c_str());
  return outcome.results;
}

}  // namespace ostvale::extended
