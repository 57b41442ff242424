#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "app/live_preview.h"
#include "app/preview_card.h"
#include "gpu/command.h"
#include "gpu/device.h"
#include "gpu/surface.h"
#include "tests/app/gui_support.h"
#include "tests/app/model_fakes.h"
#include "tests/app/preview_support.h"
#include "tests/gpu/gpu_fixture.h"

// After the GPU layer's headers: Qt's Vulkan header hides Vulkan's
// function prototypes from every header included after it.
#include <QVulkanInstance>

// On an X server (the test command starts its own), as a user sees the
// preview: frames drawn on the view's Vulkan surface and read back from
// the screen.

namespace ostvale::gpu {
void PrintTo(const PixelSize& size, std::ostream* out) {
  *out << size.width << " x " << size.height;
}
}  // namespace ostvale::gpu

namespace ostvale::app {
namespace {

using testing::near;
using testing::solidFrame;
using testing::waitUntil;

// What the screen shows where `widget` is.
QImage onScreen(const QWidget& widget) {
  const QPoint at = widget.mapToGlobal(QPoint(0, 0));
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, at.x(), at.y(), widget.width(), widget.height())
      .toImage();
}

// Waits until the screen shows `colour` at `point` of `widget`.
bool showsOnScreen(const QWidget& widget, QPoint point, QColor colour) {
  return waitUntil([&] { return near(onScreen(widget).pixelColor(point), colour, 3); }, 3000);
}

std::string nameOf(QColor colour) { return colour.name().toStdString(); }

class SurfaceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::guiApplication(); }

  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb")) << "needs an X server";
    errorsBefore_ = gpu::validationErrorCount();
  }

  void TearDown() override {
    auto device = gpu::Device::systemDefault();
    if (!device) return;
    if (gpu::testing::validationRequested()) {
      EXPECT_TRUE((*device)->validationEnabled()) << "validation layer not loaded";
    }
    (void)(*device)->drain();
    EXPECT_EQ(gpu::validationErrorCount(), errorsBefore_)
        << "the validation layer reported errors (standard error)";
  }

  // Lets the draw in flight, and any redraw it starts, finish.
  static void settle(PreviewPixelView& view) {
    ASSERT_TRUE(waitUntil([&] { return !view.presenting() && !view.pending(); }));
  }

  // A view of `size` on screen with frames live, its surface ready.
  static void showLive(PreviewPixelView& view, QSize size) {
    view.resize(size);
    view.setLive(true);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.surfaceShown(); })) << view.noSurfaceReason();
    settle(view);  // the uncovered surface draws what it has: the background
  }

  uint64_t errorsBefore_ = 0;
};

// The frame fills the card's panel the right way up, on the surface: the
// view paints nothing under a shown surface, so the colours on screen are
// the GPU's. The surface keeps to the panel when the rate appears over it
// and moves the panel down. Once the frames are no longer live the card
// shows the last one painted, faded as the rest of the panel.
TEST_F(SurfaceTest, FrameFillsThePanelTheRightWayUp) {
  testing::CardWindow on;
  PreviewCard* card = on.card;
  PreviewPixelView* view = on.view;
  PreviewPresenter& presenter = on.presenter;
  const PreviewFrameInfo instancing{"Instancing", "1080p", std::nullopt};
  on.setState({true, core::BenchPhase::gpuFPS, false, instancing});
  on.window.show();
  ASSERT_TRUE(waitUntil([&] { return view->surfaceShown(); })) << view->noSurfaceReason();
  settle(*view);

  const QColor topLeft(220, 40, 40), topRight(40, 200, 60), bottomLeft(40, 60, 220),
      bottomRight(230, 230, 230);
  const auto quadrants = [&](uint32_t x, uint32_t y) {
    const bool left = x < render::FPSPreview::width / 2;
    const bool top = y < render::FPSPreview::height / 2;
    return top ? (left ? topLeft : topRight) : (left ? bottomLeft : bottomRight);
  };
  const auto expectQuadrants = [&](const char* when) {
    const int w = view->width(), h = view->height();
    for (const auto& [point, colour] : {std::pair{QPoint(w / 4, h / 4), topLeft},
                                        {QPoint(3 * w / 4, h / 4), topRight},
                                        {QPoint(w / 4, 3 * h / 4), bottomLeft},
                                        {QPoint(3 * w / 4, 3 * h / 4), bottomRight},
                                        {QPoint(w / 4, 2), topLeft},
                                        {QPoint(w - 2, 3 * h / 4), bottomRight},
                                        {QPoint(3 * w / 4, h - 2), bottomRight}}) {
      EXPECT_TRUE(showsOnScreen(*view, point, colour))
          << when << ": " << nameOf(onScreen(*view).pixelColor(point)) << " at (" << point.x()
          << ", " << point.y() << "), not " << nameOf(colour);
    }
  };
  ASSERT_TRUE(presenter.present(testing::frameOf("quadrants", quadrants)));
  EXPECT_EQ(presenter.presentedFrames(), 1);
  expectQuadrants("first frame");
  settle(*view);
  // The panel's rounded corner and outline show around the surface.
  for (const QPoint corner : {QPoint(1, 1), QPoint(0, view->height() / 4)}) {
    EXPECT_FALSE(near(onScreen(*view).pixelColor(corner), topLeft, 40))
        << nameOf(onScreen(*view).pixelColor(corner)) << " at (" << corner.x() << ", "
        << corner.y() << ")";
  }

  const int top = card->panel()->y();
  PreviewFrameInfo measured = instancing;
  measured.measuredFPS = 60.0;
  on.setState({true, core::BenchPhase::gpuFPS, false, measured});
  EXPECT_GT(card->panel()->y(), top) << "the rate's line is taller than the caption's";
  ASSERT_TRUE(waitUntil([&] { return view->surfaceShown(); }));
  settle(*view);
  ASSERT_TRUE(presenter.present(testing::frameOf("quadrants again", quadrants)));
  expectQuadrants("with the rate");
  settle(*view);

  on.setState({true, core::BenchPhase::sustained, false, measured});
  testing::spin(100);
  const QPoint inside = view->rect().center() - QPoint(view->width() / 4, view->height() / 4);
  const QColor painted =
      testing::renderAt(*card, 616).pixelColor(view->mapTo(card, inside));
  EXPECT_LT(painted.red(), topLeft.red() - 60) << "faded";
  EXPECT_TRUE(showsOnScreen(*view, inside, painted))
      << nameOf(onScreen(*view).pixelColor(inside)) << " on screen, " << nameOf(painted)
      << " painted";
}

// Frames arriving while a draw is in flight wait, and only the newest of
// them is drawn when it completes; only frames the view accepted count.
TEST_F(SurfaceTest, OneDrawInFlightAndOnlyTheNewestWaits) {
  PreviewPresenter presenter;
  PreviewPixelView view(&presenter);
  showLive(view, QSize(480, 270));

  EXPECT_TRUE(presenter.present(solidFrame("first", QColor(200, 0, 0))));
  EXPECT_TRUE(view.presenting());
  EXPECT_FALSE(presenter.present(solidFrame("second", QColor(0, 200, 0))));
  EXPECT_FALSE(presenter.present(solidFrame("third", QColor(0, 0, 200))));
  EXPECT_EQ(view.pending()->scene, "third");
  EXPECT_EQ(presenter.presentedFrames(), 1) << "only accepted frames count";

  std::vector<std::string> drawn{view.shown()->scene};
  ASSERT_TRUE(waitUntil([&] {
    if (view.shown()->scene != drawn.back()) drawn.push_back(view.shown()->scene);
    return !view.presenting() && !view.pending();
  }));
  EXPECT_EQ(drawn, (std::vector<std::string>{"first", "third"})) << "the second is never drawn";
  EXPECT_EQ(presenter.presentedFrames(), 1) << "the draw of a waiting frame does not count";
  EXPECT_TRUE(showsOnScreen(view, QPoint(240, 135), QColor(0, 0, 200)));

  // Idle again, the next frame is taken at once.
  EXPECT_TRUE(presenter.present(solidFrame("fourth", QColor(200, 200, 0))));
  EXPECT_EQ(presenter.presentedFrames(), 2);
  EXPECT_TRUE(showsOnScreen(view, QPoint(240, 135), QColor(200, 200, 0)));
  settle(view);
}

// Once the view is shut down the presenter drops frames; the surface keeps
// showing the last frame drawn.
TEST_F(SurfaceTest, FramesAreDroppedAfterShutDown) {
  PreviewPresenter presenter;
  PreviewPixelView view(&presenter);
  showLive(view, QSize(320, 180));
  ASSERT_TRUE(presenter.present(solidFrame("last", QColor(0, 180, 180))));
  settle(view);

  view.shutDown();
  EXPECT_EQ(presenter.view(), nullptr);
  EXPECT_FALSE(presenter.present(solidFrame("dropped", QColor(180, 0, 180))));
  EXPECT_FALSE(view.pending());
  EXPECT_EQ(presenter.presentedFrames(), 1);
  testing::spin(100);
  EXPECT_TRUE(showsOnScreen(view, QPoint(160, 90), QColor(0, 180, 180)));
  EXPECT_EQ(view.shown()->scene, "last");
}

// The drawable follows the view's size times its window's scale (2 before
// the view has a window, at least one point a side), and the swapchain
// follows the drawable.
TEST_F(SurfaceTest, SwapchainFollowsTheViewsSize) {
  PreviewPresenter presenter;
  PreviewPixelView view(&presenter);
  view.resize(0, 0);
  EXPECT_EQ(view.drawableSize(), (gpu::PixelSize{2, 2})) << "no window yet: scale 2";
  view.resize(160, 90);
  EXPECT_EQ(view.drawableSize(), (gpu::PixelSize{320, 180}));

  showLive(view, QSize(320, 180));
  const double scale = view.windowHandle()->devicePixelRatio();
  const auto scaled = [&](int points) { return uint32_t(std::lround(points * scale)); };
  EXPECT_EQ(view.drawableSize(), (gpu::PixelSize{scaled(320), scaled(180)}));
  ASSERT_TRUE(presenter.present(solidFrame("small", QColor(100, 0, 0))));
  EXPECT_EQ(view.swapchainExtent(), (gpu::PixelSize{scaled(320), scaled(180)}));
  settle(view);

  // The last frame is drawn again at the new size, filling it to its far
  // corner, without waiting for the next frame.
  view.resize(400, 250);
  EXPECT_EQ(view.drawableSize(), (gpu::PixelSize{scaled(400), scaled(250)}));
  EXPECT_TRUE(waitUntil([&] {
    return view.swapchainExtent() == gpu::PixelSize{scaled(400), scaled(250)};
  })) << ::testing::PrintToString(view.swapchainExtent());
  EXPECT_TRUE(showsOnScreen(view, QPoint(396, 246), QColor(100, 0, 0)));
  settle(view);
  ASSERT_TRUE(presenter.present(solidFrame("large", QColor(0, 100, 0))));
  EXPECT_TRUE(showsOnScreen(view, QPoint(396, 246), QColor(0, 100, 0)));
  settle(view);

  // Smaller too.
  view.resize(240, 135);
  EXPECT_TRUE(waitUntil([&] {
    return view.swapchainExtent() == gpu::PixelSize{scaled(240), scaled(135)};
  })) << ::testing::PrintToString(view.swapchainExtent());
  settle(view);
}

// A drawable let go without being presented, also by a command buffer that
// failed, goes back to its layer: the swapchain's few images are never lost.
TEST_F(SurfaceTest, UnpresentedDrawablesAreHandedOutAgain) {
  auto device = gpu::Device::systemDefault();
  ASSERT_TRUE(device) << device.error();
  QVulkanInstance vulkan;
  vulkan.setVkInstance((*device)->instance());
  ASSERT_TRUE(vulkan.create());
  QWindow window;
  window.setSurfaceType(QSurface::VulkanSurface);
  window.setVulkanInstance(&vulkan);
  window.resize(64, 36);
  window.show();
  ASSERT_TRUE(waitUntil([&] { return window.isExposed(); }));
  auto layer = gpu::SurfaceLayer::make(*device, QVulkanInstance::surfaceForWindow(&window));
  ASSERT_TRUE(layer) << layer.error();
  (*layer)->setDrawableSize({64, 36});

  const auto takeAndDrop = [&](const char* how) {
    for (int i = 0; i < 8; ++i) {
      auto drawable = (*layer)->nextDrawable();
      ASSERT_TRUE(drawable) << how << ", drawable " << i << ": " << drawable.error();
    }
  };
  takeAndDrop("let go");
  auto queue = (*device)->newCommandQueue();
  ASSERT_TRUE(queue);
  for (int i = 0; i < 8; ++i) {
    auto drawable = (*layer)->nextDrawable();
    ASSERT_TRUE(drawable) << "failed buffer " << i << ": " << drawable.error();
    auto commandBuffer = *(*queue)->commandBuffer();
    commandBuffer->fail("a fault while encoding");
    commandBuffer->presentDrawable(*drawable);
    commandBuffer->commit();
    ASSERT_TRUE(commandBuffer->waitUntilCompleted());
    EXPECT_EQ(commandBuffer->status(), gpu::CommandBuffer::Status::error);
  }
  takeAndDrop("after failed buffers");
}

// Without a Vulkan device no surface can be made: the view paints the
// newest frame on screen and accepts none.
TEST(SurfaceFallback, ChildPaintsWithoutADevice) {
  if (!gpu::testing::isChildTest()) GTEST_SKIP() << "runs in the process NoDevicePaints starts";
  testing::guiApplication();
  PreviewPresenter presenter;
  PreviewPixelView view(&presenter);
  view.resize(320, 180);
  view.setLive(true);
  view.show();
  ASSERT_TRUE(waitUntil([&] { return view.isVisible(); }));
  EXPECT_FALSE(view.hasSurface());
  EXPECT_EQ(view.noSurfaceReason().rfind("no device", 0), 0u) << view.noSurfaceReason();
  EXPECT_FALSE(presenter.present(solidFrame("painted", QColor(180, 120, 0))));
  EXPECT_EQ(presenter.presentedFrames(), 0);
  EXPECT_TRUE(showsOnScreen(view, QPoint(160, 90), QColor(180, 120, 0)));
}

TEST(SurfaceFallback, NoDevicePaints) {
  if (gpu::testing::isChildTest()) GTEST_SKIP();
  EXPECT_EQ(gpu::testing::runSelfWith("SurfaceFallback.ChildPaintsWithoutADevice",
                                      "VK_ICD_FILENAMES", "/nonexistent/ostvale_icd.json"),
            0);
}

}  // namespace
}  // namespace ostvale::app
