/*
 * GUI tests of the app's small widgets: text styles and their pinned font, metric rows, stat
 * cells, primary and secondary capsule buttons, and the phase bar. Widgets are rendered at a given
 * width with renderAt and inspected pixel by pixel with countNear and maxLevel, and some renders
 * are saved with keepImage. Pointer input is simulated by sending press, release, enter and leave
 * events straight to a widget through QApplication::sendEvent, so no real pointer is involved.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFontInfo>
#include <QMouseEvent>
#include <cmath>

#include "app/buttons.h"
#include "app/metric_row.h"
#include "app/palette.h"
#include "app/phase_bar.h"
#include "app/stat_cell.h"
#include "app/typography.h"
#include "tests/app/gui_support.h"

namespace ostvale::app {
namespace {

using testing::countNear;
using testing::keepImage;
using testing::over;
using testing::renderAt;

class WidgetsTest : public ::testing::Test {
 protected:
  // One GUI application serves the whole suite and exists before any widget is built.
  static void SetUpTestSuite() { testing::guiApplication(); }
};

// Returns the highest green level in the rectangle, edges included, since QRect's right() and
// bottom() are inclusive. An empty rectangle gives 0.
int maxLevel(const QImage& image, const QRect& rect) {
  int level = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      level = std::max(level, image.pixelColor(x, y).green());
    }
  }
  return level;
}

// A press and a release at the same point make one click. The release reports no buttons still
// held, as a real release does.
void sendClick(QWidget& widget, QPointF at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&widget, &press);
  QApplication::sendEvent(&widget, &release);
}

void sendEnter(QWidget& widget) {
  QPointF at(widget.width() / 2.0, widget.height() / 2.0);
  // The enter event is placed at the widget's centre, given as local, scene and global positions.
  QEnterEvent enter(at, at, widget.mapToGlobal(at));
  QApplication::sendEvent(&widget, &enter);
}

void sendLeave(QWidget& widget) {
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&widget, &leave);
}

TEST_F(WidgetsTest, EveryStyleUsesThePinnedFontWithTabularDigits) {
  // Without the pinned Lato fonts the family checks cannot hold, so the test stops here.
  ASSERT_TRUE(loadPinnedFonts()) << "fonts-lato is not installed";
  QWidget device;
  const TextStyle styles[] = {
      {24, FontWeight::semibold},   {20, FontWeight::bold},   {15, FontWeight::semibold},
      {11.5, FontWeight::semibold}, {13, FontWeight::medium}, {11, FontWeight::regular},
      {8, FontWeight::regular},     kSectionCaption,
  };
  for (const TextStyle& style : styles) {
    TextLine line(style, device);
    EXPECT_EQ(QFontInfo(line.font()).family(), "Lato") << style.size;
    const double zero = line.width("0");
    // In each style, every digit from 1 to 9 must be exactly as wide as 0, which is what tabular
    // digits give.
    for (char digit = '1'; digit <= '9'; ++digit) {
      EXPECT_DOUBLE_EQ(line.width(QString(QChar(digit))), zero) << style.size << " " << digit;
    }
  }
  // Fractional sizes are kept: a 24 px digit is twice a 12 px one.
  TextLine large({24, FontWeight::semibold}, device), small({12, FontWeight::semibold}, device);
  EXPECT_NEAR(large.width("0123456789"), 2 * small.width("0123456789"), 0.05);
}

TEST_F(WidgetsTest, MetricRowKeepsItsHeightAndDimsOnlyLabelAndValue) {
  MetricRow withDetail({"GPU \u00b7 FP32", "6275", "GFLOP/s", "peak 6277", false});
  MetricRow withoutDetail({"GPU \u00b7 FP32", "6275", "GFLOP/s", std::nullopt, false});
  // The rows differ only in their detail text, and their heights must match so that a row keeps
  // its height whether or not a detail is shown.
  EXPECT_EQ(withDetail.sizeHint().height(), withoutDetail.sizeHint().height());

  MetricRow dimmed({"GPU \u00b7 FP16", "8888", "GFLOP/s", std::nullopt, true});
  MetricRow shown({"GPU \u00b7 FP16", "8888", "GFLOP/s", std::nullopt, false});
  const QImage dimmedImage = renderAt(dimmed, 600);
  const QImage shownImage = renderAt(shown, 600);
  keepImage(shownImage, "metric_row");
  const QColor background = palette::backgroundBottom;
  // The right half of the 600 px render less 64 px at the end, so x runs from 300 to 535.
  const QRect valueArea(300, 0, 300 - 64, shownImage.height());
  EXPECT_GT(countNear(shownImage, valueArea, palette::accent), 20);
  EXPECT_EQ(countNear(dimmedImage, valueArea, palette::accent), 0);
  // over() composes textFaint onto the background, giving the colour a dimmed value actually shows
  // on screen.
  EXPECT_GT(countNear(dimmedImage, valueArea, over(palette::textFaint, background)), 20);
  // The label: textStrong, or textMuted (levels up to 0.52 of white) when dimmed.
  const QRect labelArea(0, 0, 100, 20);
  EXPECT_GT(maxLevel(shownImage, labelArea), 160);
  // The 2 levels of slack allow for antialiasing at the glyph edges.
  EXPECT_LE(maxLevel(dimmedImage, labelArea), over(palette::textMuted, background).green() + 2);
}

TEST_F(WidgetsTest, StatCellValueInAccentUnlessDimmed) {
  StatCell shown({"RAM read", "60.1", "GB/s", false});
  StatCell dimmed({"RAM read", "\u2014", "GB/s", true});
  const QImage shownImage = renderAt(shown, 120);
  keepImage(shownImage, "stat_cell");
  EXPECT_GT(countNear(shownImage, shownImage.rect(), palette::accent), 10);
  EXPECT_EQ(countNear(renderAt(dimmed, 120), shownImage.rect(), palette::accent), 0);
}

TEST_F(WidgetsTest, PrimaryButtonIsAtLeast140WideAndGrowsWithItsTitle) {
  PrimaryButton shortTitle("Run", false, {});
  // A short title is held to the 140 px minimum width.
  EXPECT_EQ(shortTitle.sizeHint().width(), 140);
  const std::string longTitle = "Measuring every scene at every resolution\u2026";
  PrimaryButton wide(longTitle, false, {});
  TextLine line({13.5, FontWeight::semibold}, wide);
  // Above the minimum, the width is the title's text width rounded up, and the height is 18 px
  // plus the line height, rounded up.
  EXPECT_EQ(wide.sizeHint().width(), int(std::ceil(line.width(QString::fromStdString(longTitle)))));
  EXPECT_GT(wide.sizeHint().width(), 140);
  EXPECT_EQ(wide.sizeHint().height(), int(std::ceil(18 + line.height())));
}

TEST_F(WidgetsTest, ButtonsCallTheirActionOncePerClickUnlessDisabled) {
  int clicks = 0;
  PrimaryButton primary("Run benchmark", false, [&] { ++clicks; });
  SecondaryButton secondary("View Results", "arrow.up.right.square", false, [&] { ++clicks; });
  for (CapsuleButton* button :
       {static_cast<CapsuleButton*>(&primary), static_cast<CapsuleButton*>(&secondary)}) {
    clicks = 0;
    button->resize(button->sizeHint());
    const QPointF middle(button->width() / 2.0, button->height() / 2.0);
    sendClick(*button, middle);
    sendClick(*button, middle);
    EXPECT_EQ(clicks, 2);
    // This point lies inside the bounding rectangle but outside the rounded end, so it must not
    // count as a click.
    sendClick(*button, QPointF(0.5, 0.5));  // outside the rounded end
    EXPECT_EQ(clicks, 2);
    // Once disabled, the button ignores even a click in its middle.
    button->setButtonDisabled(true);
    sendClick(*button, middle);
    EXPECT_EQ(clicks, 2);
  }
}

TEST_F(WidgetsTest, HoverTurnsOnOnlyWhenThePointerEntersAnEnabledButton) {
  PrimaryButton button("Run benchmark", true, {});
  button.resize(button.sizeHint());
  sendEnter(button);
  EXPECT_FALSE(button.hovering());
  // Fill opacities seen in this test: 0.3 disabled, 0.92 enabled at rest, 1.0 hovered.
  EXPECT_EQ(button.fillOpacity(), 0.3);
  // Enabled under a resting pointer: no hover until it leaves and comes back.
  button.setButtonDisabled(false);
  // Enabling under a pointer that is already inside gives the resting fill and no hover.
  EXPECT_EQ(button.fillOpacity(), 0.92);
  sendLeave(button);
  sendEnter(button);
  // Only an enter that follows a leave turns hover on.
  EXPECT_EQ(button.fillOpacity(), 1.0);
  button.setButtonDisabled(true);
  EXPECT_EQ(button.fillOpacity(), 0.3);
  sendLeave(button);
  button.setButtonDisabled(false);
  // Leaving while disabled and then being enabled gives the resting fill again.
  EXPECT_EQ(button.fillOpacity(), 0.92);

  SecondaryButton secondary("View Results", "arrow.up.right.square", false, {});
  sendEnter(secondary);
  // An enabled secondary button hovers on its first enter.
  EXPECT_TRUE(secondary.hovering());
  sendLeave(secondary);
  EXPECT_FALSE(secondary.hovering());
}

TEST_F(WidgetsTest, SecondaryButtonMakesRoomForItsSymbol) {
  SecondaryButton withSymbol("View Results", "arrow.up.right.square", false, {});
  SecondaryButton unknownSymbol("View Results", "no.such.symbol", false, {});
  // The known symbol adds 11.5 px plus a 6 px gap, within 1 px, while an unknown symbol name adds
  // no room.
  EXPECT_NEAR(withSymbol.sizeHint().width() - unknownSymbol.sizeHint().width(), 11.5 + 6, 1);
  withSymbol.setButtonDisabled(true);
  keepImage(renderAt(withSymbol, withSymbol.sizeHint().width()), "secondary_button_disabled");
  PrimaryButton primary("Run benchmark", false, {});
  keepImage(renderAt(primary, primary.sizeHint().width()), "primary_button");
}

TEST_F(WidgetsTest, PhaseBarFillsItsClampedShareOfTheTrack) {
  const struct {
    double progress;
    int fill;  // accent pixels along the middle of a 200 px bar
  } cases[] = {{-0.5, 0}, {0, 0}, {std::nan(""), 0}, {0.5, 100}, {1.7, 200}};
  for (const auto& c : cases) {
    PhaseBar bar(c.progress);
    const QImage image = renderAt(bar, 200);
    ASSERT_EQ(image.height(), PhaseBar::kHeight);
    // Counts accent pixels along row y = 2 with a colour tolerance of 12, and allows 2 pixels of
    // slack for the fill's edge.
    const int filled = countNear(image, QRect(0, 2, 200, 1), palette::accent, 12);
    EXPECT_NEAR(filled, c.fill, 2) << c.progress;
    if (c.progress == 0.5) keepImage(image, "phase_bar_half");
  }
}

TEST_F(WidgetsTest, PhaseBarSlidesToANewProgressOnScreen) {
  PhaseBar hidden(0.2);
  hidden.setProgress(0.6);
  // A bar that was never shown jumps straight to the new fraction.
  EXPECT_EQ(hidden.shownFraction(), 0.6) << "off screen the fill moves at once";

  PhaseBar bar(0);
  bar.resize(200, PhaseBar::kHeight);
  bar.show();
  bar.setProgress(1.7);
  // A shown bar still starts from 0 and slides toward the clamped target of 1.
  EXPECT_EQ(bar.shownFraction(), 0);
  QElapsedTimer timer;
  timer.start();
  while (bar.shownFraction() < 1 && timer.elapsed() < 5000) QApplication::processEvents();
  EXPECT_EQ(bar.shownFraction(), 1);
  EXPECT_GE(timer.elapsed(), 200);
}

}  // namespace
}  // namespace ostvale::app
