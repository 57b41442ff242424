/*
 * Paints a label above a value and its unit, all starting at the left edge. Lines gathers the
 * three fonts for the widget and the baseline that value and unit share, so sizeHint and
 * paintEvent measure alike. setContent asks for a new layout as well as a repaint, since the width
 * follows the texts.
 */
#include "app/stat_cell.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/palette.h"
#include "app/typography.h"

namespace ostvale::app {
namespace {

constexpr TextStyle kLabel{10, FontWeight::regular};
constexpr TextStyle kValue{15, FontWeight::semibold};
constexpr TextStyle kUnit{9, FontWeight::regular};

constexpr double kSpacing = 2;      // between the label and the value line
constexpr double kUnitSpacing = 3;  // between the value and its unit

struct Lines {
  TextLine label, value, unit;
  double ascent, descent;  // of the value line, value and unit sharing one baseline

  explicit Lines(const QWidget& device)
      : label(kLabel, device), value(kValue, device), unit(kUnit, device) {
    // The value and unit styles differ in size (15 vs 9). Taking the larger ascent and descent
    // keeps both inside the one line.
    ascent = std::max(value.ascent(), unit.ascent());
    descent = std::max(value.descent(), unit.descent());
  }

  double height() const { return label.height() + kSpacing + ascent + descent; }
};

}  // namespace

StatCell::StatCell(StatCellContent content, QWidget* parent)
    : QWidget(parent), content_(std::move(content)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

bool StatCell::setContent(StatCellContent content) {
  if (content == content_) return false;
  content_ = std::move(content);
  updateGeometry();
  update();
  return true;
}

QSize StatCell::sizeHint() const {
  Lines lines(*this);
  // As wide as the wider of the label and the value line, the value line being value, 3 px, then
  // unit.
  double width = std::max(
      lines.label.width(qs(content_.label)),
      lines.value.width(qs(content_.value)) + kUnitSpacing + lines.unit.width(qs(content_.unit)));
  return {int(std::ceil(width)), int(std::ceil(lines.height()))};
}

// A zero minimum width lets a layout give the cell less than its texts need; the height stays
// fixed.
QSize StatCell::minimumSizeHint() const { return {0, sizeHint().height()}; }

void StatCell::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  Lines lines(*this);

  painter.setFont(lines.label.font());
  // A dimmed cell paints its label and value faint; the unit is faint either way.
  painter.setPen(content_.dimmed ? palette::textFaint : palette::textMuted);
  painter.drawText(QPointF(0, lines.label.ascent()), qs(content_.label));

  const double baseline = lines.label.height() + kSpacing + lines.ascent;
  const QString value = qs(content_.value);
  painter.setFont(lines.value.font());
  painter.setPen(content_.dimmed ? palette::textFaint : palette::accent);
  painter.drawText(QPointF(0, baseline), value);

  painter.setFont(lines.unit.font());
  painter.setPen(palette::textFaint);
  // The unit starts right after the value's advance plus the 3 px gap, on the same baseline.
  painter.drawText(QPointF(lines.value.width(value) + kUnitSpacing, baseline), qs(content_.unit));
}

}  // namespace ostvale::app
