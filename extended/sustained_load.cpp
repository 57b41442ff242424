/*
 * Runs GPU loads for a fixed time and reports their early and late rates. `windowedLoad`
 * dispatches back to back, closing a sample each time a window's time is reached, then averages
 * the first and last `edgeWindows` samples. `runSustainedLoad` opens the device and queue, runs
 * both loads and settles the result's `reason`.
 */
#include "extended/sustained_load.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "gpu/command.h"
#include "gpu/device.h"

namespace ostvale::extended {

std::optional<LoadTriple> windowedLoad(double workPerDispatch,
                                       const std::function<bool()>& dispatch,
                                       const SustainedLoadConfig& config) {
  const auto& clock = config.clock;
  std::vector<double> samples;
  const double t0 = clock();
  double windowStart = t0;
  double work = 0;
  // Checked before each dispatch, so the last dispatch may end past `loadSeconds`.
  while (clock() - t0 < config.loadSeconds) {
    if (!dispatch()) return std::nullopt;
    work += workPerDispatch;
    double w = clock() - windowStart;
    // A window closes after the first dispatch ending at or past `windowSeconds`, so a sample can
    // last longer.
    if (w >= config.windowSeconds) {
      samples.push_back(work / w);
      windowStart = clock();
      work = 0;
    }
  }
  double tail = clock() - windowStart;
  if (work > 0 && tail >= config.minTailSeconds) samples.push_back(work / tail);

  // At defaults, 60 s in 1-s windows gives about 60 samples; burst averages the first 10,
  // sustained the last 10.
  const auto edge = static_cast<size_t>(std::max(config.edgeWindows, 1));
  if (samples.size() < static_cast<size_t>(std::max(config.minWindows, 1)) ||
      samples.size() < edge) {
    return std::nullopt;
  }
  double burst = std::accumulate(samples.begin(), samples.begin() + edge, 0.0) / edge;
  double sustained = std::accumulate(samples.end() - edge, samples.end(), 0.0) / edge;
  if (!(burst > 0)) return std::nullopt;
  // Burst 100e9 and sustained 90e9 give (100, 90, 10).
  return LoadTriple{burst / 1e9, sustained / 1e9, (burst - sustained) / burst * 100};
}

SustainedLoadResult runSustainedLoad(uint64_t /*seed*/, const core::ProgressFn& progress,
                                     const SustainedLoadConfig& config) {
  SustainedLoadResult result;
  auto device = gpu::Device::systemDefault();
  if (!device) {
    result.reason = kSustainedNoDeviceReason;
    return result;
  }
  auto queue = (*device)->newCommandQueue();
  if (!queue) {
    result.reason = kSustainedNoDeviceReason;
    return result;
  }
  result = runSustainedGpuLoads(**device, **queue, progress, config);
  // Any load that produced figures clears the reason; with neither, an unset reason becomes the
  // not-dispatched text.
  if (!result.gemm && !result.read && !result.reason) result.reason = kSustainedNotDispatchedReason;
  if (result.gemm || result.read) result.reason.reset();
  return result;
}

}  // namespace ostvale::extended
