#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/records.h"
#include "platform/host_state.h"

namespace ostvale::core {

// Free space (decimal GB) from which the disk space counts as sufficient.
inline constexpr int64_t preflightMinimumFreeDiskGB = 1;

struct PreflightConfig {
  std::string root = "/";         // the system's files are read under it
  int loadRounds = 5;             // one background-load sample per round
  double loadSleepSeconds = 1.0;  // the gap between a round's two readings
  // The host's CPU tick counters; the real ones under `root` when unset.
  std::function<std::optional<platform::CpuTicks>()> readTicks;
  // Sleeps the given seconds; a real thread sleep when unset.
  std::function<void(double)> sleep;
  // Bytes free to this user on the volume holding a path; the file system's
  // own answer when unset.
  std::function<std::optional<uint64_t>(const std::string&)> availableBytes;
};

// The conditions just before a run: background CPU load over about five
// seconds, hypervisor, free disk, power source, thermal state, low power.
PreflightResults runPreflight(const PreflightConfig& config = {});

// Busy share of the CPU over `rounds` sleeps, in whole percent, 0 to 100;
// 0 when no round gave a sample.
int64_t backgroundCpuPercent(const std::function<std::optional<platform::CpuTicks>()>& readTicks,
                             const std::function<void(double)>& sleep, int rounds,
                             double sleepSeconds);

// Free capacity of the volume holding `path`, in whole decimal GB.
int64_t systemFreeDiskGB(const std::string& path = "/");

// Whole decimal GB (10^9 bytes, truncated) of a byte count; 0 when absent.
int64_t wholeDecimalGB(std::optional<uint64_t> bytes);

}  // namespace ostvale::core
