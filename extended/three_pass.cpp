/*
 * Turns timed passes of a work unit into rate statistics: runThreePassesUntilFailure measures
 * three passes and hands their rates and total time to kernelStatOfRates, and runThreePasses wraps
 * a unit that cannot fail.
 */
#include "extended/three_pass.h"

#include <algorithm>

#include "extended/hashing.h"

namespace ostvale::extended {

KernelStat kernelStatOfRates(const std::vector<double>& rates, double seconds) {
  KernelStat stat;
  stat.median = medianNumber(rates);
  stat.seconds = seconds;
  if (!rates.empty() && stat.median > 0) {
    auto [low, high] = std::minmax_element(rates.begin(), rates.end());
    // Spread is the range over the median: rates 90, 100 and 110 give (110 - 90) / 100 * 100 = 20
    // percent, which is flagged.
    stat.spreadPercent = (*high - *low) / stat.median * 100;
  }
  stat.flagged = stat.spreadPercent > 10;
  return stat;
}

std::optional<KernelStat> runThreePassesUntilFailure(
    double window, const std::function<std::optional<double>()>& unit,
    const std::function<double()>& clock) {
  std::vector<double> rates;
  double seconds = 0;
  for (int pass = 0; pass < 3; ++pass) {
    double t0 = clock();
    double amount = 0;
    while (clock() - t0 < window) {
      std::optional<double> done = unit();
      if (!done) return std::nullopt;
      amount += *done;
    }
    double elapsed = std::max(clock() - t0, 1e-9);
    rates.push_back(amount / elapsed);
    seconds += elapsed;
  }
  return kernelStatOfRates(rates, seconds);
}

KernelStat runThreePasses(double window, const std::function<double()>& unit,
                          const std::function<double()>& clock) {
  // The wrapped unit never returns nothing, so the result is always present and the dereference
  // holds.
  return *runThreePassesUntilFailure(
      window, [&]() -> std::optional<double> { return unit(); }, clock);
}

}  // namespace ostvale::extended
