#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "render/fps_run.h"
#include "render/fps_texts.h"
#include "tests/render/render_gpu_support.h"

namespace ostvale::render {
namespace {

class RunFPSTest : public testing::RenderGpuTest {};

// The phase shrunk to `resolutions`: short runs, a short sustained segment
// at 64 x 36 and small scenes.
FPSRunConfig shrunk(std::vector<FPSRenderResolution> resolutions) {
  FPSRunConfig config;
  config.resolutions = std::move(resolutions);
  config.warmupFrames = 2;
  config.runSeconds = 0.02;
  config.sustainedResolution = {"64x36", 64, 36};
  config.sustainedSeconds = 0.2;
  config.sustainedWindowSeconds = 0.05;
  config.sceneSizes = {512, 512, 16, 2000};
  config.rtCubesPerSide = 3;
  return config;
}

// The whole phase on the device, shrunk: two small resolutions and one the
// device cannot allocate, short runs and a short sustained segment, with a
// preview copying every frame.
TEST_F(RunFPSTest, ThePhaseRunsEndToEnd) {
  FPSRunConfig config =
      shrunk({{"64x36", 64, 36}, {"100000x8", 100000, 8}, {"40x30", 40, 30}});

  auto preview = FPSPreview::make(device_, *device_->newCommandQueue(), 0);
  ASSERT_TRUE(preview);
  std::mutex mutex;
  int completed = 0;
  std::set<std::string> previewed;
  preview->setObserver([&](const FPSPreviewFrame& frame) {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(frame.texture) << frame.commandBuffer->error();
    completed += frame.texture ? 1 : 0;
    previewed.insert(frame.scene + "@" + frame.resolution);
  });

  std::vector<double> progress;
  auto results = runFPS(
      [&](core::BenchPhase phase, double within) {
        EXPECT_EQ(phase, core::BenchPhase::gpuFPS);
        progress.push_back(within);
      },
      preview.get(), config);
  preview->setObserver({});

  ASSERT_TRUE(results);
  EXPECT_EQ(results->device, device_->name());
  ASSERT_EQ(results->scenes.size(), 12u);
  for (size_t i = 0; i < 12; ++i) {
    const FPSResult& r = results->scenes[i];
    EXPECT_EQ(r.name, fpsSceneNames[i % 6]);
    EXPECT_EQ(r.resolutionLabel(), i < 6 ? "64x36" : "40x30");
    EXPECT_GT(r.avg, 0);
    EXPECT_GT(r.low1, 0);
    EXPECT_GT(r.p99FrameTimeMs, 0);
    EXPECT_EQ(r.frames % 3, 0);
    EXPECT_EQ(r.api, "Vulkan");
  }
  EXPECT_EQ(results->unavailableScenes.size(), 6u);
  EXPECT_EQ(results->unavailableScenes.at("RT Shadows@100000x8"), renderTargetReason(100000, 8));
  ASSERT_TRUE(results->sustained);
  EXPECT_GT(results->sustained->frames, 0);
  EXPECT_GT(results->sustainedStabilityPercent, 0);
  EXPECT_LE(results->sustainedStabilityPercent, 100);

  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 0.999);
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i], progress[i - 1]);

  ASSERT_TRUE(device_->drain());
  std::lock_guard lock(mutex);
  EXPECT_GT(completed, 12);
  EXPECT_EQ(previewed.size(), 12u) << "every scene at both sizes reached the preview";
}

// A window that draws every copy delivered to it, each draw taking 20 ms,
// on a thread of its own as the main thread would. The render thread waits
// for each draw between frames, so no later frame, and no copy of one,
// comes while a draw is going on.
TEST_F(RunFPSTest, NoFrameIsRenderedWhileTheWindowDraws) {
  FPSRunConfig config = shrunk({{"64x36", 64, 36}});
  auto preview = FPSPreview::make(device_, *device_->newCommandQueue(), 0);
  ASSERT_TRUE(preview);

  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::shared_ptr<PreviewHold>> waiting;
  bool drawing = false, closed = false;
  int drawn = 0, deliveredDuringADraw = 0;
  std::thread window([&] {
    std::unique_lock lock(mutex);
    for (;;) {
      arrived.wait(lock, [&] { return closed || !waiting.empty(); });
      if (waiting.empty()) return;
      std::shared_ptr<PreviewHold> hold = std::move(waiting.front());
      waiting.pop_front();
      if (!hold->beginDraw()) continue;
      drawing = true;
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      lock.lock();
      drawing = false;
      ++drawn;
      hold->endDraw();
    }
  });
  preview->setObserver([&](const FPSPreviewFrame& frame) {
    std::lock_guard lock(mutex);
    if (drawing) ++deliveredDuringADraw;
    waiting.push_back(frame.hold);
    arrived.notify_one();
  });
  auto results = runFPS({}, preview.get(), config);
  preview->setObserver({});
  {
    std::lock_guard lock(mutex);
    closed = true;
  }
  arrived.notify_one();
  window.join();

  ASSERT_TRUE(results);
  EXPECT_EQ(results->scenes.size(), 6u);
  EXPECT_GT(drawn, 20);
  EXPECT_EQ(deliveredDuringADraw, 0);
}

}  // namespace
}  // namespace ostvale::render
