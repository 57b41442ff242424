#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "app/live_preview.h"
#include "app/preview_card.h"
#include "gpu/command.h"
#include "gpu/device.h"
#include "gpu/dispatch.h"
#include "gpu/encoder.h"
#include "gpu/library.h"
#include "gpu/surface.h"
#include "render/preview_handoff.h"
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

  // A plain window with a Vulkan surface and a layer over it, its drawables
  // of the window's size. The layer goes before the window's surface.
  struct LayerWindow {
    std::shared_ptr<gpu::Device> device;
    QVulkanInstance vulkan;
    QWindow window;
    std::unique_ptr<gpu::SurfaceLayer> layer;
  };
  static void open(LayerWindow& on, QSize size = QSize(64, 36)) {
    auto device = gpu::Device::systemDefault();
    ASSERT_TRUE(device) << device.error();
    on.device = *device;
    on.vulkan.setVkInstance(on.device->instance());
    ASSERT_TRUE(on.vulkan.create());
    on.window.setSurfaceType(QSurface::VulkanSurface);
    on.window.setVulkanInstance(&on.vulkan);
    on.window.resize(size);
    on.window.show();
    ASSERT_TRUE(waitUntil([&] { return on.window.isExposed(); }));
    auto layer = gpu::SurfaceLayer::make(on.device, QVulkanInstance::surfaceForWindow(&on.window));
    ASSERT_TRUE(layer) << layer.error();
    on.layer = std::move(*layer);
    on.layer->setDrawableSize({uint32_t(size.width()), uint32_t(size.height())});
  }

  // Clears `drawable` and presents it, committed, not waited for.
  static std::shared_ptr<gpu::CommandBuffer> clearAndPresent(
      gpu::CommandQueue& queue, std::shared_ptr<gpu::Drawable> drawable) {
    auto commandBuffer = *queue.commandBuffer();
    gpu::RenderPassDescriptor pass;
    pass.color = {drawable->texture(),
                  gpu::LoadAction::clear,
                  gpu::StoreAction::store,
                  {0.2f, 0.4f, 0.6f, 1.0f}};
    commandBuffer->renderCommandEncoder(pass).endEncoding();
    commandBuffer->presentDrawable(std::move(drawable));
    commandBuffer->commit();
    return commandBuffer;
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

// The render thread's hold on a frame goes with it: kept while the frame
// waits for the draw in flight and until its own draw has completed, let go
// at once when the frame is replaced, painted or dropped. A frame whose hold
// lapsed is not drawn then: frames are being timed again.
TEST_F(SurfaceTest, HoldsGoWithTheirFrames) {
  using Outcome = render::PreviewHandoff::Outcome;
  PreviewPresenter presenter;
  PreviewPixelView view(&presenter);
  showLive(view, QSize(320, 180));
  struct Offered {
    std::shared_ptr<render::PreviewHandoff> handoff = std::make_shared<render::PreviewHandoff>();
    // The copy of the frame the stream hands over and then lets go.
    bool present(PreviewPresenter& to, const LivePreview& frame) {
      return to.present(frame, std::make_shared<render::PreviewHold>(handoff));
    }
  };

  // The render thread's wait, on a thread of its own: the view answers on
  // this one.
  const auto waitFor = [](Offered& offered, double bound) {
    auto outcome = std::async(std::launch::async, [&] { return offered.handoff->wait(bound); });
    EXPECT_TRUE(waitUntil(
        [&] { return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return outcome.get();
  };

  Offered first, second, third;
  ASSERT_TRUE(first.present(presenter, solidFrame("first", QColor(200, 0, 0))));
  EXPECT_FALSE(second.present(presenter, solidFrame("second", QColor(0, 200, 0))));
  EXPECT_FALSE(third.present(presenter, solidFrame("third", QColor(0, 0, 200))));
  EXPECT_EQ(waitFor(second, 0), Outcome::letGo) << "replaced while waiting";
  EXPECT_EQ(waitFor(first, 0), Outcome::drawn);
  EXPECT_EQ(waitFor(third, 3), Outcome::drawn) << "drawn once the first draw completed";
  EXPECT_EQ(view.shown()->scene, "third");
  settle(view);

  Offered lapsed;
  auto hold = std::make_shared<render::PreviewHold>(lapsed.handoff);
  EXPECT_EQ(waitFor(lapsed, 0), Outcome::lapsed);
  EXPECT_FALSE(presenter.present(solidFrame("lapsed", QColor(0, 90, 90)), hold));
  EXPECT_FALSE(view.presenting());
  EXPECT_EQ(view.pending()->scene, "lapsed") << "drawn on the next occasion";
  hold.reset();

  view.setLive(false);  // painted from now on
  Offered painted;
  EXPECT_FALSE(painted.present(presenter, solidFrame("painted", QColor(90, 90, 0))));
  EXPECT_EQ(waitFor(painted, 0), Outcome::letGo);
}

// The surface goes right after a draw was committed, as when the window is
// closed during the frame-rate phase: the view waits for the draw and for
// every swapchain of the surface before the window system destroys it.
TEST_F(SurfaceTest, SurfaceGoesRightAfterADraw) {
  PreviewPresenter presenter;
  for (int i = 0; i < 4; ++i) {
    auto view = std::make_unique<PreviewPixelView>(&presenter);
    showLive(*view, QSize(320, 180));
    ASSERT_TRUE(presenter.present(solidFrame("last", QColor(0, 180, 180))));
    view.reset();
    EXPECT_EQ(presenter.view(), nullptr);
  }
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
  LayerWindow on;
  ASSERT_NO_FATAL_FAILURE(open(on));
  const auto takeAndDrop = [&](const char* how) {
    for (int i = 0; i < 8; ++i) {
      auto drawable = on.layer->nextDrawable();
      ASSERT_TRUE(drawable) << how << ", drawable " << i << ": " << drawable.error();
    }
  };
  takeAndDrop("let go");
  auto queue = on.device->newCommandQueue();
  ASSERT_TRUE(queue);
  for (int i = 0; i < 8; ++i) {
    auto drawable = on.layer->nextDrawable();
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

// A presented drawable, and with it its swapchain, is let go by the time the
// command buffer's wait returns, though the buffer itself lives on.
TEST_F(SurfaceTest, CommandBufferLetsGoOfItsDrawableWhenDone) {
  LayerWindow on;
  ASSERT_NO_FATAL_FAILURE(open(on));
  auto queue = *on.device->newCommandQueue();
  auto drawable = on.layer->nextDrawable();
  ASSERT_TRUE(drawable) << drawable.error();
  std::weak_ptr<gpu::Drawable> presented = *drawable;
  auto commandBuffer = clearAndPresent(*queue, std::move(*drawable));
  ASSERT_TRUE(commandBuffer->waitUntilCompleted());
  EXPECT_TRUE(presented.expired());
}

// The layer goes only once no swapchain of the surface is left, so that the
// window system may destroy the surface as soon as it has gone: a drawable
// still held elsewhere is waited for.
TEST_F(SurfaceTest, LayerGoesAfterItsLastDrawable) {
  LayerWindow on;
  ASSERT_NO_FATAL_FAILURE(open(on));
  auto drawable = on.layer->nextDrawable();
  ASSERT_TRUE(drawable) << drawable.error();
  std::atomic<bool> letGo = false;
  std::thread holder([&letGo, held = std::move(*drawable)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    letGo = true;
    held.reset();
  });
  on.layer.reset();
  EXPECT_TRUE(letGo) << "the layer went while a drawable of its swapchain was held";
  holder.join();
}

// A kernel that keeps the device busy for `iterations` rounds per thread.
constexpr const char* kBusy = R"(#version 460
#include "grid.glsl"
#ifdef COMPUTE_busy
BUFFER(0, writeonly, float, outputs)
ARGUMENTS_BEGIN
VALUE(1, uint, iterations)
ARGUMENTS_END
void main() {
  if (outsideGrid()) return;
  float x = float(threadPositionInGrid().x);
  for (uint i = 0u; i < iterations; ++i) x = x * 0.999999 + 0.5;
  outputs[threadPositionInGrid().x] = x;
}
#endif
)";

// A resize while the benchmark's work is on the queue: the swapchain is
// made anew at once, and the old one goes later, once its last present is
// done, without the window's thread waiting for the queue (which also held
// up every submission meanwhile).
TEST_F(SurfaceTest, ResizeDoesNotWaitForTheQueue) {
  auto device = gpu::Device::systemDefault();
  ASSERT_TRUE(device) << device.error();
  auto library = (*device)->newLibrary(kBusy);
  ASSERT_TRUE(library) << library.error();
  auto pipeline = gpu::computePipeline(**device, **library, "busy");
  ASSERT_TRUE(pipeline);
  auto queue = *(*device)->newCommandQueue();
  // lavapipe ends a loop after 65,535 rounds: the work grows by threads.
  const uint32_t iterations = 60000;
  const auto busy = [&](uint32_t threads) {
    auto out = *(*device)->newBuffer(uint64_t{threads} * 4, gpu::StorageMode::privateStorage);
    auto commandBuffer = *queue->commandBuffer();
    auto encoder = commandBuffer->computeCommandEncoder();
    encoder.setComputePipelineState(pipeline);
    encoder.setBuffer(out, 0, 0);
    encoder.setBytes(&iterations, sizeof(iterations), 1);
    encoder.dispatchThreads(threads, 64);
    encoder.endEncoding();
    commandBuffer->commit();
    return commandBuffer;
  };
  using Clock = std::chrono::steady_clock;
  const auto secondsOf = [](const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  // Work of about two seconds, scaled from a run long enough to time, after
  // one that builds what the first dispatch needs.
  ASSERT_TRUE(busy(64)->waitUntilCompleted());
  uint32_t probe = 64;
  double probeSeconds = 0;
  while (probeSeconds < 0.2 && probe < (1u << 24)) {
    probe *= 4;
    probeSeconds = secondsOf([&] { ASSERT_TRUE(busy(probe)->waitUntilCompleted()); });
  }
  // Whole threadgroups, as the probes: the same pipeline, built already.
  const uint32_t threads =
      uint32_t(std::min(2.0 / probeSeconds * probe, double(1u << 26))) / 64 * 64;

  LayerWindow on;
  ASSERT_NO_FATAL_FAILURE(open(on));
  const auto present = [&] {
    auto drawable = on.layer->nextDrawable();
    ASSERT_TRUE(drawable) << drawable.error();
    ASSERT_TRUE(clearAndPresent(*queue, std::move(*drawable))->waitUntilCompleted());
  };
  present();

  // The benchmark's thread queues work while the window is resized. (Under
  // GPU-assisted validation the submission itself lasts as long as the work.)
  std::atomic<bool> queueing = false, queued = false;
  std::shared_ptr<gpu::CommandBuffer> work;
  std::thread benchmark([&] {
    queueing = true;
    work = busy(threads);
    queued = true;
  });
  EXPECT_TRUE(waitUntil([&] { return queueing.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  on.window.resize(96, 54);
  on.layer->setDrawableSize({96, 54});
  const double resizeSeconds = secondsOf([&] {
    auto next = on.layer->nextDrawable();
    ASSERT_TRUE(next) << next.error();
  });
  EXPECT_TRUE(!queued || work->status() != gpu::CommandBuffer::Status::completed)
      << "the work was done before the resize: nothing was measured";
  EXPECT_LT(resizeSeconds, 0.5) << "the work queued takes about 2 s";
  benchmark.join();
  ASSERT_TRUE(work->waitUntilCompleted());
  present();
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
