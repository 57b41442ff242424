#include "extended/sustained_load.h"

#include <gtest/gtest.h>

#include <vector>

namespace ostvale::extended {
namespace {

// Dispatches that each take `seconds` on a clock that moves only with them.
struct FakeLoad {
  double t = 0;
  double seconds = 0.25;
  int failAt = -1;  // the dispatch that fails, counted from 0
  int dispatches = 0;

  std::optional<LoadTriple> run(double loadSeconds) {
    SustainedLoadConfig config;
    config.loadSeconds = loadSeconds;
    config.clock = [this] { return t; };
    return windowedLoad(
        1e9,
        [this] {
          if (dispatches++ == failAt) return false;
          t += seconds;
          return true;
        },
        config);
  }
};

TEST(WindowedLoad, TwentyWindowsNeededAndTheTailCountsFromHalfASecond) {
  struct Case {
    double loadSeconds;
    bool present;
  };
  const Case cases[] = {
      {20.0, true},   // 20 whole windows
      {19.2, false},  // 19 windows and a 0.25 s tail, dropped
      {19.3, true},   // 19 windows and a 0.5 s tail, counted
      {19.4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loadSeconds);
    FakeLoad load;
    std::optional<LoadTriple> triple = load.run(c.loadSeconds);
    ASSERT_EQ(triple.has_value(), c.present);
    if (!triple) continue;
    // 1e9 work per 0.25 s: 4 per second, in units of 1e9.
    EXPECT_DOUBLE_EQ(triple->burst, 4);
    EXPECT_DOUBLE_EQ(triple->sustained, 4);
    EXPECT_DOUBLE_EQ(triple->drop, 0);
  }
  // A 0.375 s tail is dropped: 19 windows are too few.
  FakeLoad eighths;
  eighths.seconds = 0.125;
  EXPECT_FALSE(eighths.run(19.3));
}

TEST(WindowedLoad, BurstIsTheFirstTenWindowsAndSustainedTheLastTen) {
  // Dispatches slow down from the eleventh window on: 0.25 s, then 0.5 s.
  FakeLoad load;
  SustainedLoadConfig config;
  config.loadSeconds = 20;
  config.clock = [&] { return load.t; };
  std::optional<LoadTriple> triple = windowedLoad(
      1e9,
      [&] {
        load.t += load.t < 10 ? 0.25 : 0.5;
        return true;
      },
      config);
  ASSERT_TRUE(triple);
  EXPECT_DOUBLE_EQ(triple->burst, 4);
  EXPECT_DOUBLE_EQ(triple->sustained, 2);
  EXPECT_DOUBLE_EQ(triple->drop, 50);
}

TEST(WindowedLoad, FailedDispatchOrNoWorkMakesTheLoadAbsent) {
  FakeLoad failing;
  failing.failAt = 30;
  EXPECT_FALSE(failing.run(20));

  SustainedLoadConfig config;
  config.loadSeconds = 20;
  double t = 0;
  config.clock = [&] { return t; };
  EXPECT_FALSE(windowedLoad(
      0,
      [&] {
        t += 0.25;
        return true;
      },
      config));
}

}  // namespace
}  // namespace ostvale::extended
