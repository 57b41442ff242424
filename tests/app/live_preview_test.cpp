#include <gtest/gtest.h>

#include "app/live_preview.h"

namespace ostvale::app {
namespace {

TEST(DrawableSize, IsTheViewsSizeTimesItsScaleAtLeastOnePointASide) {
  struct Case {
    QSizeF bounds;
    std::optional<double> scale;  // none: the view has no window
    gpu::PixelSize expected;
  };
  const Case cases[] = {
      {{584, 328.5}, 1.0, {584, 329}},    // the window's panel, half a point rounded
      {{584, 328.5}, 2.0, {1168, 657}},   // a high-density screen
      {{584, 328.5}, std::nullopt, {1168, 657}},
      {{0, 0}, std::nullopt, {2, 2}},     // a zero-size view without a window
      {{0, 0}, 1.0, {1, 1}},
      {{0.25, 90}, 1.5, {2, 135}},        // one point before scaling: 1.5, rounded
      {{320, 0}, 1.25, {400, 1}},
  };
  for (const Case& c : cases) {
    const gpu::PixelSize size = drawableSizeFor(c.bounds, c.scale);
    EXPECT_EQ(size, c.expected) << c.bounds.width() << " x " << c.bounds.height() << " at "
                                << c.scale.value_or(0) << ": " << size.width << " x "
                                << size.height;
  }
}

}  // namespace
}  // namespace ostvale::app
