#include "extended/three_pass.h"

#include <gtest/gtest.h>

namespace ostvale::extended {
namespace {

TEST(KernelStatOfRates, MedianSpreadAndFlag) {
  struct Case {
    std::vector<double> rates;
    double median, spread;
    bool flagged;
  };
  const Case cases[] = {
      {{9, 10, 11}, 10, 20, true},      {{5, 5, 5}, 5, 0, false},
      {{100, 95, 105}, 100, 10, false},  // exactly 10 percent is not flagged
      {{0, 0, 0}, 0, 0, false},         {{}, 0, 0, false},
  };
  for (const Case& c : cases) {
    KernelStat stat = kernelStatOfRates(c.rates, 5);
    EXPECT_DOUBLE_EQ(stat.median, c.median);
    EXPECT_NEAR(stat.spreadPercent, c.spread, 1e-9);
    EXPECT_EQ(stat.flagged, c.flagged);
    EXPECT_EQ(stat.seconds, 5);
  }
}

TEST(RunThreePasses, RatesFromAnInjectedClock) {
  // Each clock read advances 0.5 s; each unit adds 2 units of work.
  double t = 0;
  auto clock = [&] { return t += 0.5; };
  KernelStat stat = runThreePasses(
      1.7, [] { return 2.0; }, clock);
  // Per pass: t0 read, then reads at +0.5, +1.0, +1.5 (units run), +2.0 ends
  // the loop, and the elapsed read is +2.5: 6 work over 2.5 s.
  EXPECT_DOUBLE_EQ(stat.median, 6 / 2.5);
  EXPECT_DOUBLE_EQ(stat.seconds, 7.5);
  EXPECT_FALSE(stat.flagged);
}

TEST(RunThreePasses, WindowClosedBeforeTheFirstUnitRatesZero) {
  double t = 0;
  auto clock = [&] { return t += 10; };
  int units = 0;
  KernelStat stat = runThreePasses(
      1.7,
      [&] {
        ++units;
        return 1.0;
      },
      clock);
  EXPECT_EQ(units, 0);
  EXPECT_EQ(stat.median, 0);
}

TEST(RunThreePassesUntilFailure, TheFirstFailedUnitEndsTheMeasurement) {
  double t = 0;
  auto clock = [&] { return t += 0.5; };
  int units = 0;
  auto stat = runThreePassesUntilFailure(
      1.7,
      [&]() -> std::optional<double> {
        if (++units == 5) return std::nullopt;  // the second unit of the second pass
        return 2.0;
      },
      clock);
  EXPECT_FALSE(stat);
  EXPECT_EQ(units, 5);  // no unit runs after the failure
}

}  // namespace
}  // namespace ostvale::extended
