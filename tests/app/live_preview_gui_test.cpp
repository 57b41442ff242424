#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "app/live_preview.h"
#include "app/preview_card.h"
#include "tests/app/gui_support.h"
#include "tests/app/model_fakes.h"

namespace ostvale::app {
namespace {

using testing::waitUntil;

// A frame of one colour, named after its scene.
LivePreview solidFrame(const std::string& scene, uint8_t red, uint8_t green, uint8_t blue) {
  auto image = std::make_shared<render::PreviewImage>();
  image->width = render::FPSPreview::width;
  image->height = render::FPSPreview::height;
  image->bgra.resize(size_t{image->width} * image->height * 4);
  for (size_t i = 0; i < image->bgra.size(); i += 4) {
    image->bgra[i] = blue;
    image->bgra[i + 1] = green;
    image->bgra[i + 2] = red;
    image->bgra[i + 3] = 255;
  }
  return {image, scene, "1080p", 10, 60.0};
}

class LivePreviewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::guiApplication(); }
};

TEST_F(LivePreviewTest, OneDrawInFlightAndOnlyTheNewestWaits) {
  PreviewPresenter presenter;
  PreviewPixelView view(&presenter);
  view.resize(480, 270);
  view.show();
  ASSERT_TRUE(waitUntil([&] { return view.isVisible(); }));

  EXPECT_TRUE(presenter.present(solidFrame("first", 200, 0, 0)));
  EXPECT_TRUE(view.presenting());
  EXPECT_FALSE(presenter.present(solidFrame("second", 0, 200, 0)));
  EXPECT_FALSE(presenter.present(solidFrame("third", 0, 0, 200)));
  EXPECT_EQ(view.pending()->scene, "third");
  EXPECT_EQ(presenter.presentedFrames(), 1) << "only accepted frames count";

  std::vector<std::string> drawn{view.shown()->scene};
  ASSERT_TRUE(waitUntil([&] {
    if (view.shown()->scene != drawn.back()) drawn.push_back(view.shown()->scene);
    return !view.presenting() && !view.pending();
  }));
  EXPECT_EQ(drawn, (std::vector<std::string>{"first", "third"})) << "the second is never drawn";
  EXPECT_EQ(presenter.presentedFrames(), 1) << "the redraw of a waiting frame does not count";

  const QImage image = view.grab().toImage();
  EXPECT_TRUE(testing::near(image.pixelColor(240, 135), QColor(0, 0, 200)));
}

TEST_F(LivePreviewTest, FrameWaitsWhileTheViewIsOffScreenOrHasNoPixels) {
  PreviewPresenter presenter;
  PreviewPixelView view(&presenter);
  EXPECT_FALSE(presenter.present(solidFrame("hidden", 1, 2, 3)));
  EXPECT_EQ(view.pending()->scene, "hidden");
  EXPECT_FALSE(view.presenting());

  view.show();
  LivePreview empty = solidFrame("empty", 1, 2, 3);
  empty.texture = nullptr;
  EXPECT_FALSE(presenter.present(empty));
  EXPECT_EQ(presenter.presentedFrames(), 0);
  EXPECT_TRUE(presenter.present(solidFrame("shown", 1, 2, 3)));
}

TEST_F(LivePreviewTest, PresenterDropsFramesOnceTheViewIsGone) {
  PreviewPresenter presenter;
  EXPECT_FALSE(presenter.present(solidFrame("no view", 1, 2, 3)));
  {
    PreviewPixelView view(&presenter);
    view.show();
    EXPECT_EQ(presenter.view(), &view);
    EXPECT_TRUE(presenter.present(solidFrame("a", 1, 2, 3)));
  }
  EXPECT_EQ(presenter.view(), nullptr);
  EXPECT_FALSE(presenter.present(solidFrame("b", 1, 2, 3)));
  EXPECT_EQ(presenter.presentedFrames(), 1);
}

TEST_F(LivePreviewTest, ViewWithoutFramesShowsThePreviewBackground) {
  PreviewPresenter presenter;
  PreviewPixelView view(&presenter);
  view.resize(64, 36);
  const QImage image = view.grab().toImage();
  EXPECT_TRUE(testing::near(image.pixelColor(10, 10), palette::previewBackground));
}

// On screen the faded panel shows the card through it, as in the window
// image: the view leaves the panel's rounded fade to compose it.
TEST_F(LivePreviewTest, FadedPanelOnScreenBlendsWithTheCard) {
  // The card on the window's dark background, on screen.
  QWidget window;
  QPalette dark = window.palette();
  dark.setColor(QPalette::Window, palette::backgroundBottom);
  window.setPalette(dark);
  window.setAutoFillBackground(true);
  PreviewPresenter presenter;
  auto* card = new PreviewCard(&window);
  card->setLiveView(new PreviewPixelView(&presenter));
  card->setState({});
  window.resize(616, card->naturalHeight(616));
  card->setGeometry(window.rect());
  window.show();
  testing::spin(50);
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage();
  const QImage rendered = testing::renderAt(*card, 616);
  const QPoint inside = card->panel()->geometry().center() + QPoint(0, 60);
  const QColor onScreen = screen.pixelColor(inside);
  EXPECT_TRUE(testing::near(onScreen, rendered.pixelColor(inside), 3))
      << onScreen.name().toStdString() << " on screen, "
      << rendered.pixelColor(inside).name().toStdString() << " rendered";
}

}  // namespace
}  // namespace ostvale::app
