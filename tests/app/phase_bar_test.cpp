/*
 * Checks that phaseBarFillWidth returns the progress, clamped to 0..1, times the track width. NaN
 * and negative infinity draw nothing.
 */
#include "app/phase_bar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ostvale::app {
namespace {

TEST(PhaseBar, FillIsTheProgressClampedToTheTrack) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double progress;
    double width;  // of a 200 px bar
  } cases[] = {
      {-0.5, 0},  {0, 0},   {std::nan(""), 0}, {-inf, 0},  {1e-9, 2e-7},
      {0.5, 100}, {1, 200}, {1.7, 200},        {inf, 200},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(phaseBarFillWidth(c.progress, 200), c.width) << c.progress;
  }
  // Half of a -10 px width gives a negative product, which is clamped to zero.
  EXPECT_EQ(phaseBarFillWidth(0.5, -10), 0) << "a negative product draws nothing";
}

}  // namespace
}  // namespace ostvale::app
