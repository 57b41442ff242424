#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace ostvale::app {

// The filled part of the run's progress, 0 to 1: nothing for a progress not
// above 0 (NaN included), all of it above 1.
double phaseBarFraction(double progress);

// The fill width of a bar `barWidth` wide at `progress`, never negative.
double phaseBarFillWidth(double progress, double barWidth);

// The run's progress: a 4 px capsule track across the full width with an
// accent fill from the leading edge. A change of progress on screen slides
// the fill to its new width over a quarter second; off screen it takes the
// new width at once.
class PhaseBar : public QWidget {
 public:
  explicit PhaseBar(double progress = 0, QWidget* parent = nullptr);

  double progress() const { return progress_; }
  void setProgress(double progress);
  // The fraction drawn now, which trails `progress` during the slide.
  double shownFraction() const { return shown_; }

  QSize sizeHint() const override { return {0, kHeight}; }

  static constexpr int kHeight = 4;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double progress_;
  double shown_;
  QVariantAnimation slide_;
};

}  // namespace ostvale::app
