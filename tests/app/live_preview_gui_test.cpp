/*
 * Checks PreviewPixelView and PreviewPresenter on a platform without Vulkan surfaces, where the
 * view paints frames itself. The presenter hands each frame to the view registered with it and
 * reports whether that view accepted it. Without a surface the view accepts none, keeps the newest
 * as pending and paints it.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "app/live_preview.h"
#include "app/preview_card.h"
#include "tests/app/gui_support.h"
#include "tests/app/model_fakes.h"
#include "tests/app/preview_support.h"

namespace ostvale::app {
namespace {

using testing::solidFrame;

class LivePreviewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::guiApplication(); }
};

// This platform makes no Vulkan surfaces: the view paints the newest frame
// and, having no surface to draw on, accepts none.
TEST_F(LivePreviewTest, WithoutASurfaceTheViewPaintsTheNewestFrameAndAcceptsNone) {
  PreviewPresenter presenter;
  PreviewPixelView view(&presenter);
  view.resize(480, 270);
  view.setLive(true);
  view.show();
  ASSERT_TRUE(testing::waitUntil([&] { return view.isVisible(); }));
  EXPECT_FALSE(view.hasSurface());
  EXPECT_FALSE(view.noSurfaceReason().empty());

  // Neither frame is accepted, and the second replaces the first as the pending one.
  EXPECT_FALSE(presenter.present(solidFrame("first", QColor(200, 0, 0))));
  EXPECT_FALSE(presenter.present(solidFrame("second", QColor(0, 0, 200))));
  EXPECT_FALSE(view.presenting());
  EXPECT_EQ(view.pending()->scene, "second");
  EXPECT_EQ(presenter.presentedFrames(), 0);
  // The centre of the grab shows the second frame's blue.
  EXPECT_TRUE(testing::near(view.grab().toImage().pixelColor(240, 135), QColor(0, 0, 200)));

  // shutDown unregisters the view and drops its pending frame, so later frames are refused.
  view.shutDown();
  EXPECT_EQ(presenter.view(), nullptr);
  EXPECT_FALSE(view.pending());
  EXPECT_FALSE(presenter.present(solidFrame("third", QColor(0, 200, 0))));
}

TEST_F(LivePreviewTest, PresenterDropsFramesOnceTheViewIsGone) {
  PreviewPresenter presenter;
  // With no view registered, every frame is dropped.
  EXPECT_FALSE(presenter.present(solidFrame("no view", Qt::red)));
  {
    PreviewPixelView view(&presenter);
    // Building the view registers it with the presenter, and destroying it unregisters it.
    EXPECT_EQ(presenter.view(), &view);
  }
  EXPECT_EQ(presenter.view(), nullptr);
  EXPECT_FALSE(presenter.present(solidFrame("b", Qt::red)));
}

TEST_F(LivePreviewTest, ViewWithoutFramesShowsThePreviewBackground) {
  PreviewPresenter presenter;
  PreviewPixelView view(&presenter);
  view.resize(64, 36);
  const QImage image = view.grab().toImage();
  // With nothing presented, the view fills with the preview background colour.
  EXPECT_TRUE(testing::near(image.pixelColor(10, 10), palette::previewBackground));
}

// On screen the faded panel shows the card through it, as in the window
// image: the painted view leaves the panel's rounded fade to compose it.
TEST_F(LivePreviewTest, FadedPanelOnScreenBlendsWithTheCard) {
  testing::CardWindow on;
  // The default state is the waiting one, and its faded panel is what gets compared.
  on.setState({});
  on.window.show();
  testing::spin(50);
  const QImage screen =
      QGuiApplication::primaryScreen()->grabWindow(on.window.winId()).toImage();
  const QImage rendered = testing::renderAt(*on.card, 616);
  const QPoint inside = on.card->panel()->geometry().center() + QPoint(0, 60);
  const QColor onScreen = screen.pixelColor(inside);
  // A tolerance of three levels allows for small differences in how the screen composes the panel.
  EXPECT_TRUE(testing::near(onScreen, rendered.pixelColor(inside), 3))
      << onScreen.name().toStdString() << " on screen, "
      << rendered.pixelColor(inside).name().toStdString() << " rendered";
}

}  // namespace
}  // namespace ostvale::app
