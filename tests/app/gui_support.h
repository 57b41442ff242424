#pragma once

// Shared pieces of the window tests: one application object for the test
// process, rendering a widget into an image, and reading its pixels.

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLayout>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "app/palette.h"

namespace ostvale::app::testing {

// Created once and kept to the end of the process.
inline QApplication& guiApplication() {
  static int argc = 1;
  static char name[] = "app_gui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// `widget` laid out at `width` and its natural height, drawn over the
// window's dark background.
inline QImage renderAt(QWidget& widget, int width) {
  const int height =
      widget.hasHeightForWidth() ? widget.heightForWidth(width) : widget.sizeHint().height();
  widget.resize(width, height);
  if (widget.layout()) widget.layout()->activate();
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(palette::backgroundBottom);
  // Only what the widget paints itself: the platform's window colour would
  // otherwise fill a top-level widget first.
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// With OSTVALE_GUI_IMAGES naming a directory, writes the image there to be
// looked at.
inline void keepImage(const QImage& image, const std::string& name) {
  const char* dir = std::getenv("OSTVALE_GUI_IMAGES");
  if (!dir || !*dir) return;
  QDir().mkpath(dir);
  image.save(QString::fromUtf8(dir) + "/" + QString::fromStdString(name) + ".png");
}

inline bool near(QColor a, QColor b, int tolerance = 2) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// `colour` painted at its own opacity over `background`.
inline QColor over(QColor colour, QColor background) {
  const double a = colour.alphaF();
  return QColor::fromRgbF(float(colour.redF() * a + background.redF() * (1 - a)),
                          float(colour.greenF() * a + background.greenF() * (1 - a)),
                          float(colour.blueF() * a + background.blueF() * (1 - a)));
}

// How many pixels of `rect` in `image` are within `tolerance` levels of
// `colour`.
inline int countNear(const QImage& image, const QRect& rect, QColor colour, int tolerance = 2) {
  int count = 0;
  const QRect r = rect.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x)
      count += near(image.pixelColor(x, y), colour, tolerance);
  }
  return count;
}

}  // namespace ostvale::app::testing
