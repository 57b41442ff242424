#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "render/fps_preview.h"

namespace ostvale::app {

// What the check finds in a preview copy, luma per pixel from its bytes.
struct PreviewPixelStatistics {
  uint32_t width = 0;
  uint32_t height = 0;
  double range = 0;          // brightest minus darkest luma
  double variance = 0;       // of the luma, never negative
  double nonBlackShare = 0;  // of pixels with a luma above 0.02, 0 to 1
};

PreviewPixelStatistics previewPixelStatistics(const render::PreviewImage& image);

// "preview verification: WxH range R variance V non-black P%".
std::string previewStatisticsLine(const PreviewPixelStatistics& statistics);

// Real content: more than a tenth not black, variance above 0.001 and a
// range above 0.05.
bool previewStatisticsPass(const PreviewPixelStatistics& statistics);

struct PreviewCheckConfig {
  // The kernel that paints the 1920 x 1080 source, writing texture 0.
  std::string_view fillSource;
  std::string fillKernel = "previewVerificationFill";
  std::function<void(const std::string&)> printLine;  // standard output by default
  double waitSeconds = 5;                             // for the copy to arrive

  static PreviewCheckConfig program();
};

// Renders a known gradient, has one preview capture downscale it, reads the
// copy back and checks it for real content. Prints the copy's statistics and
// "PREVIEW_PIXEL_VARIANCE PASS" or "... FAIL", or one line starting
// "preview verification failed: " when a step cannot be done.
bool verifyPreviewPipeline(const PreviewCheckConfig& config = PreviewCheckConfig::program());

}  // namespace ostvale::app
