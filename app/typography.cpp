/*
 * Registers the Lato files with Qt's font database once, maps the style weights onto Qt's, and
 * builds fonts sized in logical pixels for a given device. TextLine and TextParagraph both take
 * their font from styledFont, so single lines and wrapped paragraphs share metrics and line
 * spacing. Each styledFont call first makes sure the fonts are registered.
 */
#include "app/typography.h"

#include <QFontDatabase>
#include <mutex>

namespace ostvale::app {
namespace {

constexpr const char* kFamily = "Lato";
constexpr const char* kFontFiles[] = {"Lato-Regular.ttf", "Lato-Medium.ttf", "Lato-Semibold.ttf",
                                      "Lato-Bold.ttf"};

QFont::Weight qtWeight(FontWeight weight) {
  switch (weight) {
    case FontWeight::medium:
      return QFont::Medium;
    case FontWeight::semibold:
      return QFont::DemiBold;
    case FontWeight::bold:
      return QFont::Bold;
    case FontWeight::regular:
      break;
  }
  // Regular, and any value outside the listed cases, maps to Normal.
  return QFont::Normal;
}

}  // namespace

bool loadPinnedFonts() {
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] {
    // Starts true and turns false on the first file that fails, yet every remaining file is still
    // tried.
    loaded = true;
    for (const char* file : kFontFiles) {
      QString path = QString::fromUtf8(kFontDirectory) + "/" + QString::fromUtf8(file);
      if (QFontDatabase::addApplicationFont(path) < 0) loaded = false;
    }
  });
  // call_once runs the loading only on the first call. Later calls return that first result and
  // never retry.
  return loaded;
}

QFont styledFont(const TextStyle& style, const QPaintDevice& device) {
  loadPinnedFonts();
  QFont font(QString::fromUtf8(kFamily));
  // Qt sizes fonts in integer pixels or in points; points converted at the
  // device's DPI give the design's fractional pixel sizes exactly.
  font.setPointSizeF(style.size * 72.0 / device.logicalDpiY());
  font.setWeight(qtWeight(style.weight));
  // A zero tracking leaves Qt's default spacing untouched.
  if (style.tracking != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, style.tracking);
  // Unhinted outlines keep widths proportional to the size on every machine.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

TextLine::TextLine(const TextStyle& style, const QPaintDevice& device)
    : font_(styledFont(style, device)), metrics_(font_, &device) {}

TextParagraph::TextParagraph(const TextStyle& style, const QPaintDevice& device,
                             const QString& text, double width, Qt::Alignment alignment)
    : line_(style, device), layout_(text, line_.font(), &device) {
  QTextOption option(alignment);
  // A word wider than the line is broken anywhere rather than overflowing.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout_.setTextOption(option);
  layout_.beginLayout();
  double top = 0;
  for (QTextLine l = layout_.createLine(); l.isValid(); l = layout_.createLine()) {
    // A negative width is clamped to 0.
    l.setLineWidth(std::max(0.0, width));
    // QTextLine puts its baseline one font ascent below its position.
    l.setPosition(QPointF(0, top + line_.ascent() - line_.metrics().ascent()));
    // Lines step by TextLine's height, not by the layout's own line height, so paragraphs and
    // single lines space alike.
    top += line_.height();
  }
  layout_.endLayout();
  // An empty text lays out no lines yet still reports one line's height.
  height_ = std::max(top, line_.height());
}

void TextParagraph::draw(QPainter& painter, const QPointF& topLeft, const QColor& colour) const {
  // save and restore keep the pen change from reaching the caller's painter.
  painter.save();
  painter.setPen(colour);
  layout_.draw(&painter, topLeft);
  painter.restore();
}

}  // namespace ostvale::app
