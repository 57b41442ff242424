#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/phases.h"
#include "platform/clock.h"

namespace ostvale::core {

// Why the disk test gave no figures, for the report.
inline constexpr const char* kDiskUnwritable = "could not write to the temp directory";
inline constexpr const char* kDiskInMemory =
    "the temp directory is in memory, not on a disk; point TMPDIR at a directory on a disk";

struct DiskTestConfig {
  std::string tempDir;           // empty: platform::diskTempDir()
  int rounds = 4;                // write-then-read rounds; the slowest is dropped
  int64_t chunkBytes = 8388608;  // one write or read call
  int chunks = 32;               // calls per round: 256 MiB each way
  std::function<double()> clock = platform::now;
};

struct DiskOutcome {
  std::optional<DiskResults> results;
  std::string reason;  // why `results` is absent; empty when present
};

// The test file's path in `dir`: "ostvale-corven-tide-<pid>.bin".
std::string diskTestPath(const std::string& dir);

// Sequential write and read throughput of the volume holding the temporary
// directory, the file cache bypassed; reports in phase disk.
DiskOutcome measureDisk(const ProgressFn& progress, const DiskTestConfig& config = {});

// The figures of `measureDisk`; absent when the test could not run.
std::optional<DiskResults> runDisk(const ProgressFn& progress, const DiskTestConfig& config = {});

}  // namespace ostvale::core
