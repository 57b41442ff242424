/*
 * Provides the timing arithmetic: a median and a repeated-dispatch timing loop that turns
 * per-dispatch seconds into rates. measure runs warmup dispatches, then collects per-sample mean
 * seconds into a Timings. Timings::throughput converts that into sustained, peak and spread rates
 * for a given amount of work per dispatch.
 */
#include "core/timing.h"

#include <algorithm>

#include "core/numeric.h"

namespace ostvale::core {

// The list is taken by value, so sorting never touches the caller's copy. Odd sizes return the
// middle element and even sizes the mean of the two middle ones, e.g. {4,1,3,2} gives 2.5.
double medianValue(std::vector<double> values) {
  if (values.empty()) return 0;
  sortNumbers(values);
  size_t mid = values.size() / 2;
  if (values.size() % 2 == 1) return values[mid];
  return (values[mid - 1] + values[mid]) * 0.5;
}

// Example with work 10, count 4, total 6 s, best 1 s and worst 2 s: sustained 6.67, peak 10 and
// slowest 5, so spread is 0.75.
Throughput Timings::throughput(double work) const {
  Throughput t;
  t.sustained = total > 0 ? static_cast<double>(count) * work / total : 0;
  t.peak = best > 0 ? work / best : 0;
  t.spread = t.sustained > 0 ? (t.peak - work / std::max(worst, 1e-9)) / t.sustained : 0;
  return t;
}

std::optional<Timings> measure(int warmup, int samples, double targetSeconds,
                               const std::function<void(int, int)>& onPass,
                               const std::function<std::optional<double>()>& dispatch,
                               const std::function<double()>& clock) {
  // Warmup results are discarded, whether or not they succeeded.
  for (int i = 0; i < warmup; ++i) (void)dispatch();

  Timings timings;
  std::vector<double> means;
  for (int k = 1; k <= samples; ++k) {
    if (targetSeconds <= 0) {
      if (auto v = dispatch()) {
        means.push_back(*v);
        timings.count += 1;
        timings.total += *v;
      }
    } else {
      double start = clock();
      int64_t n = 0;
      double sum = 0;
      for (;;) {
        double elapsed = clock() - start;
        // The check `n > 0` forces at least one dispatch per sample. The sample also stops at the
        // first failed dispatch, keeping whatever it summed before the failure.
        if (n > 0 && elapsed >= targetSeconds) break;
        auto v = dispatch();
        if (!v) break;
        sum += *v;
        n += 1;
      }
      // A sample with no successful dispatch, or with zero total time, records no mean, yet it
      // still counts as a pass for onPass.
      if (n >= 1 && sum > 0) {
        means.push_back(sum / static_cast<double>(n));
        timings.count += n;
        timings.total += sum;
      }
    }
    if (onPass) onPass(k, samples);
  }
  // At least three recorded means are required for best and worst to be worth reporting.
  if (means.size() < 3 || timings.count < 1) return std::nullopt;
  auto [lo, hi] = std::minmax_element(means.begin(), means.end());
  timings.best = *lo;
  timings.worst = *hi;
  return timings;
}

}  // namespace ostvale::core
