/*
 * Tests previewPixelStatistics, previewStatisticsPass and previewStatisticsLine on 480 × 270 BGRA
 * images built in the test. A colour gradient passes, while black, flat grey, a thin bright stripe
 * and an image with no pixels each fail.
 */
#include "app/preview_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace ostvale::app {
namespace {

// Calls colour with (x / width, y / height), so u and v run from 0 to just under 1. Each channel
// is rounded to 0–255 and stored in B, G, R order with opaque alpha.
render::PreviewImage image(const std::function<std::array<double, 3>(double, double)>& colour) {
  render::PreviewImage out;
  out.width = render::FPSPreview::width;
  out.height = render::FPSPreview::height;
  out.bgra.resize(size_t{out.width} * out.height * 4);
  for (uint32_t y = 0; y < out.height; ++y) {
    for (uint32_t x = 0; x < out.width; ++x) {
      auto [r, g, b] = colour(double(x) / out.width, double(y) / out.height);
      uint8_t* p = &out.bgra[(size_t{y} * out.width + x) * 4];
      p[0] = uint8_t(std::lround(b * 255));
      p[1] = uint8_t(std::lround(g * 255));
      p[2] = uint8_t(std::lround(r * 255));
      p[3] = 255;
    }
  }
  return out;
}

TEST(PreviewStatistics, CheckGradientPassesAndBlackFails) {
  // The self-check's source picture, as a faithful copy shows it.
  const auto gradient = previewPixelStatistics(image([](double u, double v) {
    return std::array{0.06 + 0.82 * u, 0.10 + 0.72 * v, 0.20 + 0.55 * (1 - u)};
  }));
  // The 0.01 tolerance absorbs the rounding of each channel to 8 bits.
  EXPECT_NEAR(gradient.range, 0.79 - 0.14, 0.01);
  EXPECT_EQ(gradient.nonBlackShare, 1.0);
  EXPECT_TRUE(previewStatisticsPass(gradient));

  const auto black = previewPixelStatistics(image([](double, double) {
    return std::array{0.0, 0.0, 0.0};
  }));
  EXPECT_EQ(previewStatisticsLine(black),
            "preview verification: 480x270 range 0.0000 variance 0.000000 non-black 0.0%");
  EXPECT_FALSE(previewStatisticsPass(black));
}

TEST(PreviewStatistics, EachThresholdCanFailTheCheck) {
  // Flat grey: not black, but no variance and no range.
  const auto flat = previewPixelStatistics(image([](double, double) {
    return std::array{0.5, 0.5, 0.5};
  }));
  EXPECT_EQ(flat.nonBlackShare, 1.0);
  EXPECT_FALSE(previewStatisticsPass(flat));
  // A thin bright stripe on black: range, but only 5% not black.
  const auto stripe = previewPixelStatistics(image([](double u, double) {
    // u < 0.05 covers 24 of the 480 columns, exactly 5% of the pixels, which is why the share is
    // checked to within 0.001.
    return u < 0.05 ? std::array{1.0, 1.0, 1.0} : std::array{0.0, 0.0, 0.0};
  }));
  EXPECT_NEAR(stripe.nonBlackShare, 0.05, 0.001);
  EXPECT_GT(stripe.range, 0.9);
  EXPECT_FALSE(previewStatisticsPass(stripe));
  // No pixels at all.
  EXPECT_FALSE(previewStatisticsPass(previewPixelStatistics({})));
}

}  // namespace
}  // namespace ostvale::app
