/*
 * Collects the host's state before a benchmark: background CPU load, hypervisor presence, free
 * disk space, thermal state, power source and low-power mode. runPreflight fills each
 * PreflightResults field in turn. The tick reader, the sleep and the free-space query are taken
 * from the config when set and from the platform layer otherwise. The CPU-load sampling alone
 * takes time, roughly loadRounds × loadSleepSeconds.
 */
#include "core/preflight.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/sysctl.h"

namespace ostvale::core {

// Each round reads the tick counters, sleeps, then reads them again. Busy share =
// Δ(user+system+nice) / Δ(busy+idle). For example, busy 1000→1300 with idle 3000→3700 gives
// 300/1000 = 30. The per-round percents are averaged and rounded.
int64_t backgroundCpuPercent(const std::function<std::optional<platform::CpuTicks>()>& readTicks,
                             const std::function<void(double)>& sleep, int rounds,
                             double sleepSeconds) {
  auto busyOf = [](const platform::CpuTicks& t) { return t.user + t.system + t.nice; };
  std::vector<int64_t> samples;
  for (int round = 0; round < rounds; ++round) {
    std::optional<platform::CpuTicks> before = readTicks();
    // The sleep runs even when the first reading failed, so every round takes the full interval.
    sleep(sleepSeconds);
    if (!before) continue;
    std::optional<platform::CpuTicks> after = readTicks();
    if (!after) continue;
    uint64_t busy0 = busyOf(*before), busy1 = busyOf(*after);
    uint64_t total0 = busy0 + before->idle, total1 = busy1 + after->idle;
    // The counters only grow; a reading that has not moved on holds no sample.
    if (total1 <= total0 || busy1 < busy0) continue;
    double share = static_cast<double>(busy1 - busy0) / static_cast<double>(total1 - total0);
    samples.push_back(static_cast<int64_t>(std::round(share * 100)));
  }
  if (samples.empty()) return 0;
  int64_t sum = 0;
  for (int64_t s : samples) sum += s;
  // The mean of whole percents is rounded again, e.g. samples 30, 31 give 30.5, which rounds to
  // 31.
  auto mean = static_cast<int64_t>(
      std::round(static_cast<double>(sum) / static_cast<double>(samples.size())));
  return std::clamp<int64_t>(mean, 0, 100);
}

int64_t wholeDecimalGB(std::optional<uint64_t> bytes) {
  if (!bytes) return 0;
  // Integer division truncates, so 1,999,999,999 bytes is 1 GB.
  return static_cast<int64_t>(*bytes / 1000000000ull);
}

int64_t systemFreeDiskGB(const std::string& path) {
  return wholeDecimalGB(platform::availableBytes(path));
}

PreflightResults runPreflight(const PreflightConfig& config) {
  // The default reader captures config by reference, which holds only for the length of this call.
  auto readTicks = config.readTicks ? config.readTicks
                                    : std::function<std::optional<platform::CpuTicks>()>([&config] {
                                        return platform::readCpuTicks(config.root);
                                      });
  auto sleep = config.sleep ? config.sleep : std::function<void(double)>([](double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  });

  PreflightResults results;
  results.backgroundCpuPercent =
      backgroundCpuPercent(readTicks, sleep, config.loadRounds, config.loadSleepSeconds);
  // Only the exact text "1" counts as a hypervisor; any other answer gives false.
  results.vmDetected = platform::sysctl("kern.hv_vmm_present", config.root) == "1";
  results.firmwareVirtualization = false;
  results.freeDiskGB = config.availableBytes ? wholeDecimalGB(config.availableBytes(config.root))
                                             : systemFreeDiskGB(config.root);
  // With the threshold at 1, any volume with less than 10^9 bytes free fails.
  results.diskSpaceOk = results.freeDiskGB >= preflightMinimumFreeDiskGB;
  results.thermalState = platform::thermalState(config.root);
  results.powerSource = platform::powerSource(config.root);
  results.lowPowerMode = platform::lowPowerMode(config.root);
  return results;
}

}  // namespace ostvale::core
