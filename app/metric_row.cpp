/*
 * Draws one metric row as a widget of fixed height: the label at the left, the value and unit on
 * one baseline toward the right, and an optional detail line below. Lines builds the four text
 * styles for the widget and takes the largest ascent and descent of label, value and unit, so
 * those three share a baseline. sizeHint and paintEvent each build their own Lines, so the
 * measured size and the drawn layout use the same metrics. The unit starts kUnitBox from the right
 * edge, the value ends kSpacing before it, and the label is elided to the room that is left.
 */
#include "app/metric_row.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/palette.h"
#include "app/typography.h"

namespace ostvale::app {
namespace {

constexpr TextStyle kLabel{13, FontWeight::medium};
constexpr TextStyle kValue{24, FontWeight::semibold};
constexpr TextStyle kUnit{11, FontWeight::medium};
constexpr TextStyle kDetail{11, FontWeight::regular};

constexpr double kPadding = 2;      // above and below the whole row
constexpr double kLineSpacing = 4;  // between the value line and the detail
constexpr double kSpacing = 12;     // between neighbours on the value line
constexpr double kMinGap = 8;       // least free space between label and value
constexpr double kUnitBox = 64;     // units of any length line the values up
constexpr double kDetailBox = 14;

struct Lines {
  TextLine label, value, unit, detail;
  double ascent, descent;  // of the value line, its texts sharing one baseline

  explicit Lines(const QWidget& device)
      : label(kLabel, device), value(kValue, device), unit(kUnit, device), detail(kDetail, device) {
    ascent = std::max({label.ascent(), value.ascent(), unit.ascent()});
    descent = std::max({label.descent(), value.descent(), unit.descent()});
  }

  double height() const {
    // With kPadding 2, kLineSpacing 4 and kDetailBox 14, a value line of ascent 20 and descent 6
    // gives 2+20+6+4+14+2 = 48.
    return kPadding + ascent + descent + kLineSpacing + kDetailBox + kPadding;
  }
};

}  // namespace

MetricRow::MetricRow(MetricRowContent content, QWidget* parent)
    : QWidget(parent), content_(std::move(content)) {
  // The row is fixed vertically, so its height comes from sizeHint and does not stretch.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

bool MetricRow::setContent(MetricRowContent content) {
  // Comparing first skips the geometry update and the repaint when nothing changed.
  if (content == content_) return false;
  content_ = std::move(content);
  updateGeometry();
  update();
  return true;
}

QSize MetricRow::sizeHint() const {
  Lines lines(*this);
  // The width fits the label and the value at full length, both kSpacing gaps with kMinGap between
  // them, and the unit's fixed box; the unit's own text is not measured.
  double width = lines.label.width(qs(content_.label)) + kSpacing + kMinGap + kSpacing +
                 lines.value.width(qs(content_.value)) + kSpacing + kUnitBox;
  return {int(std::ceil(width)), int(std::ceil(lines.height()))};
}

// A width of 0 lets layouts shrink the row below its hint, with the label then elided, while the
// height stays the hint's.
QSize MetricRow::minimumSizeHint() const { return {0, sizeHint().height()}; }

void MetricRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  Lines lines(*this);
  const double baseline = kPadding + lines.ascent;
  const double unitLeft = width() - kUnitBox;
  const QString value = qs(content_.value);
  // Positions are worked back from the right: in a row 300 wide, unitLeft is 236, and a value 50
  // wide starts at 236-12-50 = 174.
  const double valueLeft = unitLeft - kSpacing - lines.value.width(value);

  // The label gets the space left of the value after the gaps, clamped to 0 when the value fills
  // the row; in the example above that is 174-32 = 142.
  const double labelRoom = std::max(0.0, valueLeft - kSpacing - kMinGap - kSpacing);
  const QString label = lines.label.elided(qs(content_.label), labelRoom);
  painter.setFont(lines.label.font());
  painter.setPen(content_.dimmed ? palette::textMuted : palette::textStrong);
  painter.drawText(QPointF(0, baseline), label);

  painter.setFont(lines.value.font());
  painter.setPen(content_.dimmed ? palette::textFaint : palette::accent);
  painter.drawText(QPointF(valueLeft, baseline), value);

  painter.setFont(lines.unit.font());
  painter.setPen(palette::textMuted);
  painter.drawText(QPointF(unitLeft, baseline), qs(content_.unit));

  // The detail sits in a fixed box, centred vertically, so a missing detail
  // keeps the row's height.
  if (content_.detail) {
    const double boxTop = kPadding + lines.ascent + lines.descent + kLineSpacing;
    const double detailBaseline =
        boxTop + (kDetailBox - lines.detail.height()) / 2 + lines.detail.ascent();
    painter.setFont(lines.detail.font());
    painter.setPen(palette::textFaint);
    painter.drawText(QPointF(0, detailBaseline),
                     lines.detail.elided(qs(*content_.detail), width()));
  }
}

}  // namespace ostvale::app
