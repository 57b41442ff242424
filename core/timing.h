#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/records.h"
#include "platform/clock.h"
#include "platform/shell.h"
#include "platform/sysctl.h"

namespace ostvale::core {

using platform::now;
using platform::shell;
using platform::sysctl;

// The median; 0 for an empty list.
double medianValue(std::vector<double> values);

// The outcome of one `measure` call.
struct Timings {
  double total = 0;   // sum of every counted dispatch's seconds
  double best = 0;    // smallest per-sample mean seconds per dispatch
  double worst = 0;   // largest per-sample mean
  int64_t count = 0;  // counted dispatches over all samples

  // Rates from the timings, `work` being the work of one dispatch.
  Throughput throughput(double work) const;
};

// Times a unit of GPU work. `dispatch` runs it once and returns its duration
// in seconds, or nothing when it could not run. Each sample repeats the
// dispatch until `targetSeconds` of wall time has passed (at least once; one
// dispatch exactly when `targetSeconds` <= 0). Nothing when fewer than three
// samples produced a value.
std::optional<Timings> measure(int warmup, int samples, double targetSeconds,
                               const std::function<void(int, int)>& onPass,
                               const std::function<std::optional<double>()>& dispatch,
                               const std::function<double()>& clock = platform::now);

}  // namespace ostvale::core
