#pragma once

// The preview's tests: frames made in the test, as the capture delivers
// them, and the preview card alone in a window.

#include <QColor>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "app/live_preview.h"
#include "app/palette.h"
#include "app/preview_card.h"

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

// The preview card and its live view in a window of their own, on the
// window's dark background, as wide as the window's right pane and as tall
// as the card's content (as the window is).
struct CardWindow {
  PreviewPresenter presenter;
  QWidget window;
  PreviewCard* card;
  PreviewPixelView* view;

  CardWindow() : card(new PreviewCard(&window)), view(new PreviewPixelView(&presenter)) {
    QPalette dark = window.palette();
    dark.setColor(QPalette::Window, palette::backgroundBottom);
    window.setPalette(dark);
    window.setAutoFillBackground(true);
    card->setLiveView(view);
  }

  void setState(const PreviewCardState& state) {
    card->setState(state);
    window.resize(616, card->naturalHeight(616));
    card->setGeometry(window.rect());
  }
};

}  // namespace ostvale::app::testing
