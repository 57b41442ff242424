#pragma once

// Preview frames made in the test, as the capture delivers them.

#include <QColor>
#include <cstdint>
#include <memory>
#include <string>

#include "app/live_preview.h"

namespace ostvale::app::testing {

// A 480 x 270 frame filled by `colourAt(x, y)` (a QColor-like value with
// red(), green() and blue()), named after its scene.
template <class ColourAt>
LivePreview frameOf(const std::string& scene, ColourAt colourAt) {
  auto image = std::make_shared<render::PreviewImage>();
  image->width = render::FPSPreview::width;
  image->height = render::FPSPreview::height;
  image->bgra.resize(size_t{image->width} * image->height * 4);
  for (uint32_t y = 0; y < image->height; ++y) {
    for (uint32_t x = 0; x < image->width; ++x) {
      const auto colour = colourAt(x, y);
      uint8_t* pixel = &image->bgra[(size_t{y} * image->width + x) * 4];
      pixel[0] = uint8_t(colour.blue());
      pixel[1] = uint8_t(colour.green());
      pixel[2] = uint8_t(colour.red());
      pixel[3] = 255;
    }
  }
  return {image, scene, "1080p", 10, 60.0};
}

// A frame of one colour.
inline LivePreview solidFrame(const std::string& scene, QColor colour) {
  return frameOf(scene, [&](uint32_t, uint32_t) { return colour; });
}

}  // namespace ostvale::app::testing
