/*
 * CapsuleButton holds the title, disabled flag, action and the hover and press state, and its
 * subclasses size and paint themselves from that state. A press is recorded only when the left
 * button goes down on the capsule, and the action runs on a release that is also on the capsule.
 * PrimaryButton fills an accent capsule whose opacity follows the state, with its title centred.
 * SecondaryButton paints a translucent outlined capsule with an optional arrow symbol drawn by
 * hand before the title. Both measure their titles with TextLine to give the size hint that the
 * fixed size policy keeps.
 */
#include "app/buttons.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/palette.h"
#include "app/shapes.h"
#include "app/typography.h"

namespace ostvale::app {
namespace {

constexpr TextStyle kPrimaryTitle{13.5, FontWeight::semibold};
constexpr double kPrimaryMinWidth = 140;
constexpr double kPrimaryPadding = 9;  // above and below the title

constexpr TextStyle kSecondaryTitle{11.5, FontWeight::medium};
constexpr double kSecondaryPaddingX = 13;
constexpr double kSecondaryPaddingY = 7;
constexpr double kSymbolSpacing = 6;
// This is the one symbol name that is painted; any other name gets no symbol.
constexpr const char* kArrowOutOfSquare = "arrow.up.right.square";

// A rounded square with an arrow from its middle out to the upper right.
void paintArrowOutOfSquare(QPainter& painter, const QRectF& box, const QColor& colour) {
  const double s = box.width();
  // The stroke is at least 1 px; for example, s = 11.5 gives a stroke of 1.15.
  const double stroke = std::max(1.0, s * 0.1);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  // The square is inset by half a stroke so that the whole stroke stays inside the box.
  QRectF square = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
  painter.drawRoundedRect(square, s * 0.22, s * 0.22);
  // The tip sits 70% across and 30% down; the shaft runs to it from the lower left, and two arms
  // of 0.27 s, leftward and downward, form the head.
  const QPointF tip = box.topLeft() + QPointF(0.70 * s, 0.30 * s);
  painter.drawLine(box.topLeft() + QPointF(0.32 * s, 0.68 * s), tip);
  painter.drawLine(tip, tip + QPointF(-0.27 * s, 0));
  painter.drawLine(tip, tip + QPointF(0, 0.27 * s));
  painter.restore();
}

}  // namespace

CapsuleButton::CapsuleButton(std::string title, bool disabled, std::function<void()> action,
                             QWidget* parent)
    : QWidget(parent), title_(std::move(title)), disabled_(disabled), action_(std::move(action)) {
  // The fixed size policy makes layouts give the button exactly its size hint.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleButton::setTitle(std::string title) {
  if (title == title_) return;
  title_ = std::move(title);
  // The width depends on the title, so the layout is asked to measure again.
  updateGeometry();
  update();
}

void CapsuleButton::setButtonDisabled(bool disabled) {
  if (disabled == disabled_) return;
  disabled_ = disabled;
  // Clearing the press means a press begun before disabling cannot click after the button is
  // enabled again.
  if (disabled) {
    hovering_ = false;
    pressed_ = false;
  }
  update();
}

void CapsuleButton::enterEvent(QEnterEvent*) {
  if (disabled_) return;
  hovering_ = true;
  update();
}

void CapsuleButton::leaveEvent(QEvent*) {
  hovering_ = false;
  update();
}

// This drops a hover left over from before the button was hidden.
void CapsuleButton::showEvent(QShowEvent*) { hovering_ = false; }

// The test uses the capsule shape, so clicks in the rectangle's corners outside the rounded ends
// miss.
bool CapsuleButton::hits(const QPointF& point) const {
  return capsule(QRectF(rect())).contains(point);
}

void CapsuleButton::mousePressEvent(QMouseEvent* event) {
  pressed_ = !disabled_ && event->button() == Qt::LeftButton && hits(event->position());
  // The event is accepted even when it makes no press, so it does not pass on to the parent.
  event->accept();
}

void CapsuleButton::mouseReleaseEvent(QMouseEvent* event) {
  const bool click =
      pressed_ && !disabled_ && event->button() == Qt::LeftButton && hits(event->position());
  pressed_ = false;
  event->accept();
  // The action runs last, after the press state is reset.
  if (click && action_) action_();
}

PrimaryButton::PrimaryButton(std::string title, bool disabled, std::function<void()> action,
                             QWidget* parent)
    : CapsuleButton(std::move(title), disabled, std::move(action), parent) {}

QSize PrimaryButton::sizeHint() const {
  TextLine line(kPrimaryTitle, *this);
  // For example, a title 90 px wide gives 140, and one 180 px wide gives 180.
  double width = std::max(kPrimaryMinWidth, line.width(qs(title())));
  return {int(std::ceil(width)), int(std::ceil(kPrimaryPadding * 2 + line.height()))};
}

double PrimaryButton::fillOpacity() const {
  if (buttonDisabled()) return 0.3;
  return hovering() ? 1.0 : 0.92;
}

void PrimaryButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = palette::accent;
  fill.setAlphaF(float(fillOpacity()));
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawPath(capsule(QRectF(rect())));

  TextLine line(kPrimaryTitle, *this);
  const QString text = qs(title());
  painter.setFont(line.font());
  painter.setPen(buttonDisabled() ? palette::textMuted : palette::primaryButtonTitle);
  // The baseline centres the line's box vertically, and the x offset centres the text
  // horizontally.
  const double baseline = (height() - line.height()) / 2 + line.ascent();
  painter.drawText(QPointF((width() - line.width(text)) / 2, baseline), text);
}

SecondaryButton::SecondaryButton(std::string title, std::string systemImage, bool disabled,
                                 std::function<void()> action, QWidget* parent)
    : CapsuleButton(std::move(title), disabled, std::move(action), parent),
      systemImage_(std::move(systemImage)) {}

double SecondaryButton::symbolSize() const {
  // The symbol is as large as the title's font size, and 0 means that no symbol is painted.
  return systemImage_ == kArrowOutOfSquare ? kSecondaryTitle.size : 0;
}

QSize SecondaryButton::sizeHint() const {
  TextLine line(kSecondaryTitle, *this);
  const double symbol = symbolSize();
  double width =
      kSecondaryPaddingX * 2 + line.width(qs(title())) + (symbol > 0 ? symbol + kSymbolSpacing : 0);
  double height = kSecondaryPaddingY * 2 + std::max(line.height(), symbol);
  return {int(std::ceil(width)), int(std::ceil(height))};
}

void SecondaryButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds(rect());
  painter.setPen(Qt::NoPen);
  // The fill is brighter only while hovered and enabled.
  painter.setBrush(palette::white(hovering() && !buttonDisabled() ? 0.13 : 0.07));
  painter.drawPath(capsule(bounds));
  // The outline radius of half the height matches the capsule's round ends.
  paintInsetOutline(painter, bounds, bounds.height() / 2, palette::cardStroke);

  const QColor colour = buttonDisabled() ? palette::textFaint : palette::textBody;
  double x = kSecondaryPaddingX;
  const double symbol = symbolSize();
  if (symbol > 0) {
    // The symbol is centred vertically, and the title starts after it plus the spacing.
    paintArrowOutOfSquare(painter, QRectF(x, (height() - symbol) / 2, symbol, symbol), colour);
    x += symbol + kSymbolSpacing;
  }
  TextLine line(kSecondaryTitle, *this);
  painter.setFont(line.font());
  painter.setPen(colour);
  painter.drawText(QPointF(x, (height() - line.height()) / 2 + line.ascent()), qs(title()));
}

}  // namespace ostvale::app
