#include "core/timing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ostvale::core {
namespace {

TEST(MedianValue, OddEvenAndEmpty) {
  EXPECT_EQ(medianValue({}), 0);
  EXPECT_EQ(medianValue({3, 1, 2}), 2);
  EXPECT_EQ(medianValue({4, 1, 3, 2}), 2.5);
  EXPECT_EQ(medianValue({1, std::nan(""), 3}), 3);  // a NaN sorts last
}

// A dispatch that plays back a list of outcomes, one per call, and a clock
// that moves 1 s per read, so the sample windows are exact.
struct Script {
  std::vector<std::optional<double>> outcomes;
  size_t calls = 0;
  double clockValue = 0;

  std::function<std::optional<double>()> dispatch() {
    return [this]() -> std::optional<double> {
      size_t i = calls++;
      return i < outcomes.size() ? outcomes[i] : std::nullopt;
    };
  }
  std::function<double()> clock() {
    return [this] { return clockValue += 1; };
  }
};

TEST(Measure, ZeroTargetTakesOneDispatchPerSample) {
  Script s{{9.0, 1.0, 2.0, 3.0}};
  std::vector<std::pair<int, int>> passes;
  auto t = measure(
      1, 3, 0, [&](int k, int n) { passes.emplace_back(k, n); }, s.dispatch(), s.clock());
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(s.calls, 4u);  // the warm-up's 9 is discarded
  EXPECT_EQ(t->count, 3);
  EXPECT_EQ(t->total, 6.0);
  EXPECT_EQ(t->best, 1.0);
  EXPECT_EQ(t->worst, 3.0);
  EXPECT_EQ(passes, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
}

TEST(Measure, TwoGoodSamplesOfThreeGiveNothing) {
  Script s{{1.0, std::nullopt, 2.0}};
  EXPECT_FALSE(measure(0, 3, 0, {}, s.dispatch(), s.clock()).has_value());
  Script never{{}};
  EXPECT_FALSE(measure(1, 3, 1.7, {}, never.dispatch(), never.clock()).has_value());
}

TEST(Measure, SamplesRepeatUntilTheWindowHasPassed) {
  // The fake clock advances 1 s per read: with a 2.5 s window the third read
  // after a sample's start ends it, after two dispatches.
  Script s{std::vector<std::optional<double>>(20, 0.5)};
  auto t = measure(0, 3, 2.5, {}, s.dispatch(), s.clock());
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->count, 6);
  EXPECT_DOUBLE_EQ(t->total, 3.0);
  EXPECT_DOUBLE_EQ(t->best, 0.5);
}

TEST(Measure, AFailedDispatchEndsOnlyItsSample) {
  Script s{{0.5, std::nullopt, 1.0, 2.0}};
  auto t = measure(0, 3, 10, {}, s.dispatch(), s.clock());
  // Sample 1 keeps 0.5 (cut short), sample 2 gets 1.0 and 2.0 before the
  // dispatch runs dry, sample 3 gets nothing: two samples are not enough.
  EXPECT_FALSE(t.has_value());
}

TEST(Throughput, FromTimings) {
  Timings t{4.0, 1.0, 2.0, 3};
  Throughput r = t.throughput(10);
  EXPECT_DOUBLE_EQ(r.sustained, 7.5);
  EXPECT_DOUBLE_EQ(r.peak, 10);
  EXPECT_DOUBLE_EQ(r.spread, (10 - 5) / 7.5);

  Throughput none = Timings{0, 1.0, 1.0, 3}.throughput(10);
  EXPECT_EQ(none.sustained, 0);
  EXPECT_EQ(none.spread, 0);
  EXPECT_EQ(none.peak, 10);
}

}  // namespace
}  // namespace ostvale::core
