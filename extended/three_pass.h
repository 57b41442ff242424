#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "extended/expanded_records.h"
#include "platform/clock.h"

namespace ostvale::extended {

// Statistics of pass rates: their median, their spread as a percent of the
// median (0 when the median is not positive), flagged above 10 percent.
// `seconds` is the time the passes took.
KernelStat kernelStatOfRates(const std::vector<double>& rates, double seconds);

// The suite's usual measurement: three passes, each repeating `unit` until
// `window` seconds have passed on `clock`; `unit` returns the amount of work
// it did. A pass rate is its amount over its elapsed time (at least 1 ns).
KernelStat runThreePasses(double window, const std::function<double()>& unit,
                          const std::function<double()>& clock = platform::now);

// The same with a unit that can fail (returns nothing): the first failure
// ends the passes at once, and the measurement gives nothing.
std::optional<KernelStat> runThreePassesUntilFailure(
    double window, const std::function<std::optional<double>()>& unit,
    const std::function<double()>& clock = platform::now);

}  // namespace ostvale::extended
