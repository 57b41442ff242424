/*
 * Pins how sizes get labels: the three table sizes by name, any other size as width x height, even
 * the transposed 1440x2560 or 0x0, with FPSResult giving the same label. Also pins the table's
 * order and the scene@label key for unavailable scenes.
 */
#include "render/fps_records.h"

#include <gtest/gtest.h>

namespace ostvale::render {
namespace {

TEST(FpsResolutionLabel, TableSizesByNameOthersByDimensions) {
  const struct {
    int64_t width, height;
    const char* label;
  } cases[] = {
      {1920, 1080, "1080p"},     {2560, 1440, "1440p"},   {3840, 2160, "4K"},
      {1440, 2560, "1440x2560"}, {1280, 720, "1280x720"}, {0, 0, "0x0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fpsResolutionLabel(c.width, c.height), c.label);
    FPSResult result;
    result.width = c.width;
    result.height = c.height;
    EXPECT_EQ(result.resolutionLabel(), c.label);
  }
}

TEST(FpsResolutions, TableOrderAndKeys) {
  // ASSERT first, so that indexing the three entries below cannot run past a shorter table.
  ASSERT_EQ(fpsRenderResolutions.size(), 3u);
  EXPECT_EQ(fpsRenderResolutions[0], (FPSRenderResolution{"1080p", 1920, 1080}));
  EXPECT_EQ(fpsRenderResolutions[1], (FPSRenderResolution{"1440p", 2560, 1440}));
  EXPECT_EQ(fpsRenderResolutions[2], (FPSRenderResolution{"4K", 3840, 2160}));
  EXPECT_EQ(FPSResults::unavailableKey("Overdraw", "1440p"), "Overdraw@1440p");
  EXPECT_EQ(FPSResults::unavailableKey("RT Shadows", "4K"), "RT Shadows@4K");
}

}  // namespace
}  // namespace ostvale::render
