#include "render/fps_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "render/fps_texts.h"

namespace ostvale::render {
namespace {

// A device whose frames take whatever `frameSeconds` says on a clock of its
// own, which the driver reads too; each preview copy, made and waited for
// between frames, takes `copySeconds` on the same clock. The window's draw
// of a copy takes `windowDrawSeconds` on the device's one queue: a frame
// committed before it has finished waits for it, and that wait is part of
// the frame's time, as on the device. Like the device's renderer, the
// preview step waits for the window's draw.
class FakeRenderer : public SceneRenderer {
 public:
  struct Call {
    int scene;
    std::string resolution;
    int64_t frame;
    bool previewed = false;
    bool previewWarmup = false;
  };

  double now = 100;
  std::optional<std::string> rayTracingReason;
  std::set<std::string> failingTargets;
  // Seconds of a frame, nothing when it fails; 1/8 s by default.
  std::function<std::optional<double>(int scene, const std::string& resolution, int64_t frame)>
      frameSeconds = [](int, const std::string&, int64_t) { return 0.125; };
  double copySeconds = 0;
  double windowDrawSeconds = 0;
  double queueFreeAt = 0;  // when the queue has finished the window's last draw
  std::vector<Call> calls;
  std::string resolution;  // of the open targets; empty when none are open

  std::string deviceName() const override { return "fake device"; }
  std::optional<std::string> prepareRayTracing() override { return rayTracingReason; }
  bool beginResolution(const FPSRenderResolution& r) override {
    if (failingTargets.count(r.label)) return false;
    EXPECT_EQ(resolution, "") << "targets of two resolutions at once";
    resolution = r.label;
    return true;
  }
  void endResolution() override { resolution.clear(); }
  std::optional<double> renderFrame(int scene, int64_t frame) override {
    EXPECT_NE(resolution, "") << "a frame outside its resolution's targets";
    calls.push_back({scene, resolution, frame});
    auto seconds = frameSeconds(scene, resolution, frame);
    if (!seconds) return seconds;
    const double waited = std::max(0.0, queueFreeAt - now) + *seconds;
    now += waited;
    return waited;
  }
  void previewFrame(int scene, const std::string& resolutionLabel, int64_t frame, double seconds,
                    bool isWarmup) override {
    EXPECT_TRUE(!calls.empty() && calls.back().scene == scene && calls.back().frame == frame &&
                !calls.back().previewed)
        << "the preview is offered the frame just rendered, once";
    EXPECT_EQ(resolutionLabel, resolution);
    EXPECT_EQ(seconds, frameSeconds(scene, resolution, frame));
    calls.back().previewed = true;
    calls.back().previewWarmup = isWarmup;
    now += copySeconds;
    queueFreeAt = now + windowDrawSeconds;
    now = queueFreeAt;  // the preview step waits for the window's draw
  }
  Clock clock() {
    return [this] { return now; };
  }
};

// Three timed runs of exactly 8 frames each at 1/8 s per frame, and a short
// sustained segment.
FPSRunConfig smallConfig() {
  FPSRunConfig config;
  config.runSeconds = 1.0;
  config.sustainedSeconds = 4;
  config.sustainedWindowSeconds = 1;
  return config;
}

FPSResults run(FakeRenderer& renderer, const FPSRunConfig& config = smallConfig(),
               std::vector<double>* progress = nullptr) {
  return runScenes(
      renderer, config,
      [&](core::BenchPhase phase, double within) {
        EXPECT_EQ(phase, core::BenchPhase::gpuFPS);
        if (progress) progress->push_back(within);
      },
      renderer.clock());
}

TEST(FpsDriver, WarmupsThenThreeTimedRunsPerScene) {
  FakeRenderer renderer;
  FPSResults results = run(renderer);
  EXPECT_EQ(results.device, "fake device");
  ASSERT_EQ(results.scenes.size(), 18u);
  EXPECT_TRUE(results.unavailableScenes.empty());
  for (size_t i = 0; i < results.scenes.size(); ++i) {
    const FPSResult& r = results.scenes[i];
    SCOPED_TRACE(r.name + "@" + r.resolutionLabel());
    EXPECT_EQ(r.name, fpsSceneNames[i % 6]);
    EXPECT_EQ(r.resolutionLabel(), fpsRenderResolutions[i / 6].label);
    EXPECT_DOUBLE_EQ(r.avg, 8);
    EXPECT_DOUBLE_EQ(r.low1, 8);
    EXPECT_DOUBLE_EQ(r.p99FrameTimeMs, 125);
    EXPECT_EQ(r.frames, 24) << "3 x the frames of the last run";
    EXPECT_EQ(r.spreadPercent, 0);
    EXPECT_EQ(r.api, "Vulkan");
  }
  // Instancing at 1080p comes first: frames 0 to 9 warm up, 10 to 33 are
  // timed, all offered to the preview as ordinary frames.
  ASSERT_GT(renderer.calls.size(), 34u);
  for (int64_t i = 0; i < 34; ++i) {
    const auto& call = renderer.calls[size_t(i)];
    EXPECT_EQ(call.scene, 0);
    EXPECT_EQ(call.resolution, "1080p");
    EXPECT_EQ(call.frame, i);
    EXPECT_TRUE(call.previewed);
    EXPECT_FALSE(call.previewWarmup);
  }
  EXPECT_EQ(renderer.calls[34].scene, 1);
}

TEST(FpsDriver, RunRatesAreCondensedByTheirMedian) {
  FakeRenderer renderer;
  FPSRunConfig config = smallConfig();
  config.resolutions = {fpsRenderResolutions[0]};
  // Instancing: run 1 at 8 fps, run 2 at 4 fps, run 3 at 16 fps.
  renderer.frameSeconds = [](int scene, const std::string&,
                             int64_t frame) -> std::optional<double> {
    if (scene != 0 || frame < 10) return 0.125;
    if (frame < 18) return 0.125;
    if (frame < 22) return 0.25;
    return 0.0625;
  };
  FPSResults results = run(renderer, config);
  const FPSResult& r = results.scenes.at(0);
  EXPECT_DOUBLE_EQ(r.avg, 8);
  EXPECT_DOUBLE_EQ(r.spreadPercent, (16.0 - 4.0) / 8 * 100);
  EXPECT_EQ(r.frames, 48) << "the last run had 16 frames";
  EXPECT_DOUBLE_EQ(r.low1, 8);
  EXPECT_DOUBLE_EQ(r.p99FrameTimeMs, 125);
}

// Every frame is copied for the preview and the copy drawn by the window,
// the copy and the draw each as long as the frame itself. Made between
// frames and off the clock, they change no frame time, no run's frame count
// and no sustained window: the figures are those of a run without a
// preview or a window.
TEST(FpsDriver, PreviewCopiesAndWindowDrawsStayOutOfTheMeasuredTimes) {
  FakeRenderer renderer;
  renderer.copySeconds = 0.125;
  renderer.windowDrawSeconds = 0.125;
  FPSRunConfig config = smallConfig();
  config.resolutions = {fpsRenderResolutions[0]};
  FPSResults results = run(renderer, config);
  ASSERT_EQ(results.scenes.size(), 6u);
  for (const FPSResult& r : results.scenes) {
    SCOPED_TRACE(r.name);
    EXPECT_DOUBLE_EQ(r.avg, 8);
    EXPECT_DOUBLE_EQ(r.low1, 8);
    EXPECT_DOUBLE_EQ(r.p99FrameTimeMs, 125);
    EXPECT_EQ(r.frames, 24) << "each run renders for its full second";
  }
  ASSERT_TRUE(results.sustained);
  EXPECT_DOUBLE_EQ(results.sustained->avg, 8);
  EXPECT_DOUBLE_EQ(results.sustained->p99FrameTimeMs, 125);
  EXPECT_EQ(results.sustained->frames, 32) << "four windows of a second's rendering";
  EXPECT_DOUBLE_EQ(results.sustainedStabilityPercent, 100);
}

// A failed frame, in the warm-up or in a timed run, makes only that scene at
// that resolution unavailable.
TEST(FpsDriver, FailedFramesMakeTheirSceneUnavailable) {
  FakeRenderer renderer;
  renderer.frameSeconds = [](int scene, const std::string& resolution,
                             int64_t frame) -> std::optional<double> {
    if (scene == 1 && resolution == "1440p" && frame == 3) return std::nullopt;   // warm-up
    if (scene == 2 && resolution == "1080p" && frame == 25) return std::nullopt;  // second run
    return 0.125;
  };
  FPSResults results = run(renderer);
  EXPECT_EQ(results.scenes.size(), 16u);
  EXPECT_EQ(results.unavailableScenes,
            (std::map<std::string, std::string>{
                {"Overdraw@1440p", "The blended overdraw scene did not complete at 1440p."},
                {"Lighting@1080p", "The dynamic lighting scene did not complete at 1080p."},
            }));
}

TEST(FpsDriver, WithoutRayTracingSixKeysAndARenderTargetFailureReplacesThem) {
  for (const std::string& given :
       {std::string("Vulkan ray-tracing shader compilation failed."), std::string()}) {
    FakeRenderer renderer;
    renderer.rayTracingReason = given;
    renderer.failingTargets = {"1440p"};
    FPSResults results = run(renderer);
    std::string reason = given.empty() ? kRayTracingUnavailable : given;
    EXPECT_EQ(
        results.unavailableScenes,
        (std::map<std::string, std::string>{
            {"RT Reflections@1080p", reason},
            {"RT Shadows@1080p", reason},
            {"RT Reflections@4K", reason},
            {"RT Shadows@4K", reason},
            {"Instancing@1440p", "The 2560x1440 render target could not be allocated on this GPU."},
            {"Overdraw@1440p", "The 2560x1440 render target could not be allocated on this GPU."},
            {"Lighting@1440p", "The 2560x1440 render target could not be allocated on this GPU."},
            {"Particles@1440p", "The 2560x1440 render target could not be allocated on this GPU."},
            {"RT Reflections@1440p",
             "The 2560x1440 render target could not be allocated on this GPU."},
            {"RT Shadows@1440p", "The 2560x1440 render target could not be allocated on this GPU."},
        }));
    EXPECT_EQ(results.scenes.size(), 8u);
    for (const auto& call : renderer.calls) EXPECT_LT(call.scene, 4) << "no ray-traced frame";
  }
}

TEST(FpsDriver, EveryFrameFailingStillGivesResults) {
  FakeRenderer renderer;
  renderer.frameSeconds = [](int, const std::string&, int64_t) { return std::nullopt; };
  FPSResults results = run(renderer);
  EXPECT_EQ(results.device, "fake device");
  EXPECT_TRUE(results.scenes.empty());
  EXPECT_EQ(results.unavailableScenes.size(), 18u);
  EXPECT_FALSE(results.sustained);
  EXPECT_EQ(results.sustainedStabilityPercent, 0);
}

// From 0 to 0.999 without ever going back, with reports inside the runs
// (every 32 frames) and once per sustained window; skipped scenes jump ahead.
TEST(FpsDriver, ProgressNeverDecreases) {
  FakeRenderer renderer;
  renderer.rayTracingReason = "";
  renderer.failingTargets = {"4K"};
  renderer.frameSeconds = [](int, const std::string&, int64_t) { return 1.0 / 64; };
  std::vector<double> progress;
  run(renderer, smallConfig(), &progress);
  ASSERT_GT(progress.size(), 60u);
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 0.999);
  for (size_t i = 1; i < progress.size(); ++i) {
    EXPECT_GE(progress[i], progress[i - 1]) << i;
    EXPECT_LE(progress[i], 0.999);
  }
  // Particles at 1440p (step 18 + 9) ends its last run at step 30 of 55.
  EXPECT_NE(std::find(progress.begin(), progress.end(), 30.0 / 55), progress.end());
  EXPECT_NE(std::find(progress.begin(), progress.end(), 54.0 / 55), progress.end());
}

class SustainedTest : public ::testing::Test {
 protected:
  SustainedOutcome sustained(FakeRenderer& renderer, double seconds = 61,
                             double windowSeconds = 5) {
    FPSRunConfig config;
    config.sustainedSeconds = seconds;
    config.sustainedWindowSeconds = windowSeconds;
    return runSustained(renderer, config, {}, renderer.clock());
  }
};

// 128 frames a second throughout: twelve windows of 640 frames and a last
// one of 128 frames in one second. Rated by their durations they are all
// equally fast.
TEST_F(SustainedTest, ASteadyDeviceIsFullyStable) {
  FakeRenderer renderer;
  renderer.frameSeconds = [](int, const std::string&, int64_t) { return 1.0 / 128; };
  SustainedOutcome outcome = sustained(renderer);
  ASSERT_TRUE(outcome.result);
  const FPSResult& r = *outcome.result;
  EXPECT_DOUBLE_EQ(outcome.stabilityPercent, 100);
  EXPECT_DOUBLE_EQ(r.spreadPercent, 0);
  EXPECT_EQ(r.name, "Instancing");
  EXPECT_EQ(r.frames, 61 * 128) << "the plain count of timed frames";
  EXPECT_DOUBLE_EQ(r.avg, 128);
  EXPECT_EQ(r.width, 1920);
  EXPECT_EQ(r.height, 1080);
  EXPECT_EQ(r.api, "");
  // Ten warm-up frames offered as warm-ups, then the timed ones.
  ASSERT_GT(renderer.calls.size(), 11u);
  for (size_t i = 0; i < renderer.calls.size(); ++i) {
    EXPECT_EQ(renderer.calls[i].scene, 0);
    EXPECT_EQ(renderer.calls[i].resolution, "1080p");
    EXPECT_EQ(renderer.calls[i].frame, int64_t(i));
    EXPECT_TRUE(renderer.calls[i].previewed);
    EXPECT_EQ(renderer.calls[i].previewWarmup, i < 10);
  }
}

TEST_F(SustainedTest, ASlowingDeviceShowsItsSlowestWindow) {
  FakeRenderer renderer;
  // 128 frames a second for the first 30 seconds, 64 after that.
  renderer.frameSeconds = [&](int, const std::string&, int64_t frame) {
    return frame < 10 + 30 * 128 ? 1.0 / 128 : 1.0 / 64;
  };
  SustainedOutcome outcome = sustained(renderer, 60);
  ASSERT_TRUE(outcome.result);
  EXPECT_DOUBLE_EQ(outcome.stabilityPercent, 50);
  EXPECT_DOUBLE_EQ(outcome.result->spreadPercent, 50);
}

TEST_F(SustainedTest, AbsentWithoutTwoWindowsOrAfterAFailure) {
  FakeRenderer slow;  // one frame longer than the whole segment
  slow.frameSeconds = [](int, const std::string&, int64_t frame) {
    return frame < 10 ? 0.1 : 70.0;
  };
  FakeRenderer failing;  // fails half-way through
  failing.frameSeconds = [](int, const std::string&, int64_t frame) -> std::optional<double> {
    if (frame == 3000) return std::nullopt;
    return 1.0 / 128;
  };
  FakeRenderer noTargets;
  noTargets.failingTargets = {"1080p"};
  for (FakeRenderer* renderer : {&slow, &failing, &noTargets}) {
    SustainedOutcome outcome = sustained(*renderer);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.stabilityPercent, 0);
  }
  EXPECT_EQ(slow.calls.size(), 11u);
}

}  // namespace
}  // namespace ostvale::render
