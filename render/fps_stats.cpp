/*
 * Sorts its own copy of the frame times and reads the tail.
 */
#include "render/fps_stats.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/numeric.h"
#include "core/timing.h"

namespace ostvale::render {

double fpsMedian(std::vector<double> values) { return core::medianValue(std::move(values)); }

double fpsMeanSlowestOnePercent(std::vector<double> frameSeconds) {
  if (frameSeconds.empty()) return 0;
  size_t n = frameSeconds.size();
  // 50 frames give ceil(0.5) = 1 slowest frame; 250 frames give 3.
  size_t k = std::max<size_t>(1, static_cast<size_t>(std::ceil(0.01 * double(n))));
  core::sortNumbers(frameSeconds);
  double sum =
      std::accumulate(frameSeconds.end() - static_cast<std::ptrdiff_t>(k), frameSeconds.end(), 0.0);
  // The 1e-9 floor keeps all-zero times from dividing by zero.
  return 1.0 / std::max(sum / double(k), 1e-9);
}

double fpsP99Ms(std::vector<double> frameSeconds) {
  if (frameSeconds.empty()) return 0;
  core::sortNumbers(frameSeconds);
  auto n = static_cast<long long>(frameSeconds.size());
  // Nearest rank: 50 frames give ceil(49.5) − 1 = index 49, the slowest. The clamp keeps a single
  // frame at index 0.
  long long index = std::clamp(static_cast<long long>(std::ceil(0.99 * double(n))) - 1, 0LL, n - 1);
  return frameSeconds[static_cast<size_t>(index)] * 1000;
}

}  // namespace ostvale::render
