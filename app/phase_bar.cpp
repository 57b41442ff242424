/*
 * Draws a thin progress track with an accent fill whose width follows the run's progress. The free
 * functions clamp any progress to a 0 to 1 fraction, so NaN, negatives and overshoot all draw
 * sensibly. progress_ keeps the raw value given, and shown_ keeps the fraction on screen. The
 * slide animation writes shown_ and repaints on every step, and paintEvent reads only shown_.
 */
#include "app/phase_bar.h"

#include <QEasingCurve>
#include <QPainter>
#include <algorithm>

#include "app/palette.h"
#include "app/shapes.h"

namespace ostvale::app {

double phaseBarFraction(double progress) {
  // NaN fails the comparison and so draws nothing.
  if (!(progress > 0)) return 0;
  // Above 1 the bar is full, so 1.7 gives 1 and 0.4 stays 0.4.
  return std::min(progress, 1.0);
}

double phaseBarFillWidth(double progress, double barWidth) {
  // The outer max keeps the width from going negative when barWidth is below zero.
  return std::max(0.0, barWidth * phaseBarFraction(progress));
}

PhaseBar::PhaseBar(double progress, QWidget* parent)
    : QWidget(parent), progress_(progress), shown_(phaseBarFraction(progress)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(kHeight);
  slide_.setDuration(250);
  slide_.setEasingCurve(QEasingCurve::OutCubic);
  // Each animation step moves the drawn fraction and asks for a repaint, so paintEvent never reads
  // the animation itself.
  QObject::connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    shown_ = value.toDouble();
    update();
  });
}

void PhaseBar::setProgress(double progress) {
  const double target = phaseBarFraction(progress);
  // Clamped fractions are compared, so going from 1.2 to 1.5 starts no slide, though progress_
  // still stores 1.5.
  const bool changed = target != phaseBarFraction(progress_);
  progress_ = progress;
  if (!changed) return;
  // Stopping first lets a new target interrupt a slide that is still running.
  slide_.stop();
  if (isVisible()) {
    // Starting from shown_ rather than the old target lets an interrupted slide carry on from
    // where the fill is on screen, without a jump.
    slide_.setStartValue(shown_);
    slide_.setEndValue(target);
    slide_.start();
  } else {
    shown_ = target;
    update();
  }
}

void PhaseBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QRectF track(rect());
  painter.setBrush(palette::white(0.09));
  painter.drawPath(capsule(track));
  const double fill = phaseBarFillWidth(shown_, track.width());
  if (fill > 0) {
    painter.setBrush(palette::accent);
    painter.drawPath(capsule(QRectF(track.left(), track.top(), fill, track.height())));
  }
}

}  // namespace ostvale::app
