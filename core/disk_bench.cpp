#include "core/disk_bench.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/aligned_buffer.h"
#include "core/memory_bench.h"
#include "platform/host_state.h"
#include "platform/temp_dir.h"
#include "platform/text_file.h"
#include "platform/unique_fd.h"

namespace ostvale::core {
namespace {

// O_DIRECT wants buffer addresses, sizes and offsets on the device's logical
// block; 4096 covers every common device.
constexpr int64_t kDirectAlignment = 4096;

// Each call moves one whole chunk; a short, empty or failed call ends the
// transfer. True when every chunk went through.
template <typename Call>
bool transferChunks(int chunks, int64_t chunkBytes, Call call) {
  for (int c = 0; c < chunks; ++c) {
    ssize_t done = call(static_cast<off_t>(c) * chunkBytes);
    if (done != static_cast<ssize_t>(chunkBytes)) return false;
  }
  return true;
}

}  // namespace

std::string diskTestPath(const std::string& dir) {
  return platform::joinPath(dir, "ostvale-corven-tide-" + std::to_string(::getpid()) + ".bin");
}

DiskOutcome measureDisk(const ProgressFn& progress, const DiskTestConfig& config) {
  auto report = [&](double within) {
    if (progress) progress(BenchProgress{BenchPhase::disk, within, std::nullopt});
  };
  const auto& clock = config.clock ? config.clock : std::function<double()>(platform::now);
  const int rounds = std::max(config.rounds, 1);
  const int64_t chunkBytes = config.chunkBytes;
  const int chunks = config.chunks;
  const std::string dir = config.tempDir.empty() ? platform::diskTempDir() : config.tempDir;

  report(0);
  if (chunkBytes <= 0 || chunks <= 0) return {std::nullopt, kDiskUnwritable};
  // A RAM-backed temporary directory would report memory speed as disk speed.
  if (platform::isMemoryFileSystem(dir).value_or(false)) return {std::nullopt, kDiskInMemory};

  AlignedBuffer buffer = allocateAligned(kDirectAlignment, chunkBytes);
  if (!buffer) return {std::nullopt, kDiskUnwritable};
  std::memset(buffer.get(), 0xA5, static_cast<size_t>(chunkBytes));
  const bool directSizes = chunkBytes % kDirectAlignment == 0;

  const std::string path = diskTestPath(dir);
  std::vector<double> writeTimes, readTimes;
  bool readComplete = true;
  for (int r = 1; r <= rounds; ++r) {
    // Exclusive, no symlink followed, owner-only: a name planted in a shared
    // directory is refused rather than written through or truncated.
    platform::UniqueFd fd(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return {std::nullopt, kDiskUnwritable};
    // The descriptor is all the round needs: with the name gone at once, a
    // run killed mid-round leaves no file behind.
    ::unlink(path.c_str());

    // Where the file system refuses O_DIRECT the pages are dropped before
    // reading instead, so the read still comes from the device.
    int flags = ::fcntl(fd.get(), F_GETFL);
    bool direct = directSizes && flags >= 0 && ::fcntl(fd.get(), F_SETFL, flags | O_DIRECT) == 0;

    double t0 = clock();
    bool written = transferChunks(chunks, chunkBytes, [&](off_t offset) {
      return ::pwrite(fd.get(), buffer.get(), static_cast<size_t>(chunkBytes), offset);
    });
    // Data that did not reach the device is no measurement.
    bool synced = written && ::fsync(fd.get()) == 0;
    double t1 = clock();
    if (!synced) {
      readComplete = false;  // nothing whole to read back this round
    } else {
      if (t1 - t0 > 0) writeTimes.push_back(t1 - t0);
      // The fsync above left the pages clean, so they can be dropped.
      if (!direct) ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
      t0 = clock();
      bool read = transferChunks(chunks, chunkBytes, [&](off_t offset) {
        return ::pread(fd.get(), buffer.get(), static_cast<size_t>(chunkBytes), offset);
      });
      t1 = clock();
      if (read && t1 - t0 > 0)
        readTimes.push_back(t1 - t0);
      else
        readComplete = false;
    }
    report(static_cast<double>(r) / rounds);
  }
  if (writeTimes.empty()) return {std::nullopt, kDiskUnwritable};

  const double roundBytes = static_cast<double>(chunkBytes) * chunks;
  auto toMBps = [](Throughput t) {
    t.sustained *= 1000;
    t.peak *= 1000;
    return t;
  };
  DiskResults results;
  results.fileMB = static_cast<int64_t>(roundBytes / 1048576.0);
  results.write = toMBps(throughput(roundBytes, trimmed(writeTimes), 1));
  if (readComplete) results.read = toMBps(throughput(roundBytes, trimmed(readTimes), 1));
  return {results, ""};
}

std::optional<DiskResults> runDisk(const ProgressFn& progress, const DiskTestConfig& config) {
  return measureDisk(progress, config).results;
}

}  // namespace ostvale::core
