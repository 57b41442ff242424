/*
 * Runs the frame-rate phase against any SceneRenderer. runScenes first prepares ray tracing. For
 * each resolution it makes the targets and passes every scene to measureFrames, which condenses
 * the warm-up and timed runs into one FPSResult. runSustained then renders the first scene at one
 * resolution for the sustained time, split into windows. Frames go through PreviewFreeFrames,
 * which takes the preview's copy time off the clock the runs are measured on. Progress maps each
 * run to one step of fpsProgressSteps and the sustained segment to the last step, and keeps every
 * report below 1.
 */
#include "render/fps_driver.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <vector>

#include "platform/host_state.h"
#include "platform/sysctl.h"
#include "render/fps_stats.h"
#include "render/fps_texts.h"

namespace ostvale::render {
namespace {

constexpr int kSceneCount = static_cast<int>(fpsSceneNames.size());
// Scenes 4 and 5 of fpsSceneNames, "RT Reflections" and "RT Shadows", need ray tracing; runScenes
// skips them at every resolution when prepareRayTracing gives a reason.
constexpr int kFirstRayTracedScene = 4;

// The clock and thermal state a result is stamped with when it ends.
void stampConditions(FPSResult& result) {
  // fpsClockMHz turns an empty or unparsable sysctl text into 0, which the result records as no
  // clock.
  result.clockMHz = fpsClockMHz(platform::sysctl("hw.cpufrequency"));
  result.thermalState = platform::thermalState();
}

class Progress {
 public:
  // Keeps a reference to the callback, so a Progress must not outlive the function passed in.
  Progress(const core::PhaseProgressFn& progress, double totalSteps)
      : progress_(progress), totalSteps_(totalSteps) {}
  void report(double value) const {
    // The cap keeps any report from claiming completion; an empty callback makes every report a
    // no-op.
    if (progress_) progress_(core::BenchPhase::gpuFPS, std::min(value, 0.999));
  }
  // Step 27.5 of the default 55, for instance, reports 0.5.
  void step(double steps) const { report(steps / totalSteps_); }

 private:
  const core::PhaseProgressFn& progress_;
  double totalSteps_;
};

// Renders frames and keeps the preview out of the measurement: the copy of
// each frame is made between frames, and the time it takes is taken off the
// clock the runs and the sustained windows are measured on. A run or a
// window is then as long in rendering as without a preview, and no frame
// carries a copy's work.
class PreviewFreeFrames {
 public:
  PreviewFreeFrames(SceneRenderer& renderer, const Clock& clock)
      : renderer_(renderer), clock_(clock) {}

  // The preview is offered only a frame that rendered; a failed frame returns its empty result at
  // once. Only the previewFrame call is timed and added to previewSeconds_, so the frame's own
  // seconds stay as renderFrame measured them.
  std::optional<double> render(int scene, const std::string& resolutionLabel, int64_t frame,
                               bool previewWarmup) {
    std::optional<double> seconds = renderer_.renderFrame(scene, frame);
    if (!seconds) return seconds;
    const double previewStart = clock_();
    renderer_.previewFrame(scene, resolutionLabel, frame, *seconds, previewWarmup);
    previewSeconds_ += clock_() - previewStart;
    return seconds;
  }

  // Wall time minus all preview time so far: with 0.3 s spent in previews, a 1.7 s run spans 2.0 s
  // of real time.
  double now() const { return clock_() - previewSeconds_; }
  Clock clock() const {
    // The returned clock captures this object by pointer, so it is valid only while this
    // PreviewFreeFrames lives; runScenes keeps it alive across all its measureFrames calls.
    return [this] { return now(); };
  }

 private:
  SceneRenderer& renderer_;
  const Clock& clock_;
  double previewSeconds_ = 0;
};

}  // namespace

double fpsProgressSteps(const FPSRunConfig& config) {
  // With the defaults, 3 resolutions x 6 scenes x 3 runs + 1 sustained step = 55.
  return double(config.resolutions.size()) * kSceneCount * config.runs + 1;
}

double fpsClockMHz(const std::string& hertzText) {
  // Surrounding whitespace, such as a trailing newline, is trimmed before parsing; an empty or
  // all-whitespace text gives 0.
  size_t first = hertzText.find_first_not_of(" \t\r\n");
  size_t last = hertzText.find_last_not_of(" \t\r\n");
  if (first == std::string::npos) return 0;
  const char* begin = hertzText.data() + first;
  const char* end = hertzText.data() + last + 1;
  double hertz = 0;
  auto [stop, error] = std::from_chars(begin, end, hertz);
  // The whole trimmed text must parse, and the !(hertz > 0) test also rejects NaN and negatives;
  // "2400000000\n" gives 2400.
  if (error != std::errc{} || stop != end || !(hertz > 0)) return 0;
  return hertz / 1e6;
}

std::optional<FPSResult> measureFrames(const std::string& name,
                                       const FPSRenderResolution& resolution,
                                       double progressStartStep, const RenderFrameFn& renderFrame,
                                       const FPSRunConfig& config,
                                       const core::PhaseProgressFn& progress, const Clock& clock) {
  Progress report(progress, fpsProgressSteps(config));
  int64_t frame = 0;
  // Warm-up frames take numbers 0 to warmupFrames - 1 and the timed runs continue from there, so
  // frame numbers do not repeat within a scene.
  for (; frame < config.warmupFrames; ++frame)
    if (!renderFrame(frame)) return std::nullopt;

  std::vector<double> runFPS, runLow, runP99;
  size_t lastRunFrames = 0;
  for (int k = 0; k < config.runs; ++k) {
    const double runStart = clock();
    std::vector<double> times;
    // The frame that crosses runSeconds is still counted, so a run's frames may end slightly past
    // its nominal length.
    while (clock() - runStart < config.runSeconds) {
      std::optional<double> seconds = renderFrame(frame++);
      if (!seconds) return std::nullopt;
      times.push_back(*seconds);
      if (config.progressEvery > 0 && times.size() % size_t(config.progressEvery) == 0) {
        // The fraction of the run done, kept below 1 so a mid-run report never reaches the next
        // run's step.
        double w = std::clamp((clock() - runStart) / config.runSeconds, 0.0, 0.999);
        report.step(progressStartStep + k + w);
      }
    }
    // Run k of a scene spans steps progressStartStep + k to progressStartStep + k + 1.
    report.step(progressStartStep + k + 1);
    if (times.empty()) return std::nullopt;
    double total = std::accumulate(times.begin(), times.end(), 0.0);
    // The rate comes from the summed frame seconds, not the run's wall time, so gaps between
    // frames do not lower it; the floor avoids dividing by zero when frames report 0 seconds.
    runFPS.push_back(double(times.size()) / std::max(total, 1e-9));
    runLow.push_back(fpsMeanSlowestOnePercent(times));
    runP99.push_back(fpsP99Ms(times));
    lastRunFrames = times.size();
  }
  // Empty here only when config.runs is 0 or negative.
  if (runFPS.empty()) return std::nullopt;

  FPSResult result;
  result.name = name;
  result.avg = fpsMedian(runFPS);
  result.low1 = fpsMedian(runLow);
  // The last run's frame count, taken once per run.
  result.frames = int64_t(config.runs) * int64_t(lastRunFrames);
  result.width = resolution.width;
  result.height = resolution.height;
  result.p99FrameTimeMs = fpsMedian(runP99);
  auto [slowest, fastest] = std::minmax_element(runFPS.begin(), runFPS.end());
  // The runs' spread relative to the median: runs at 100, 110 and 120 fps give avg 110 and (120 -
  // 100) / 110 x 100 = 18.2.
  result.spreadPercent = result.avg > 0 ? (*fastest - *slowest) / result.avg * 100 : 0;
  stampConditions(result);
  result.api = kFPSApi;
  return result;
}

SustainedOutcome runSustained(SceneRenderer& renderer, const FPSRunConfig& config,
                              const core::PhaseProgressFn& progress, const Clock& clock) {
  // A fresh PreviewFreeFrames, so the segment's clock subtracts only preview time spent within
  // this segment.
  PreviewFreeFrames frames(renderer, clock);
  const double totalSteps = fpsProgressSteps(config);
  Progress report(progress, totalSteps);
  const FPSRenderResolution& resolution = config.sustainedResolution;
  // An empty outcome leaves the result unset and the stability at 0.
  if (!renderer.beginResolution(resolution)) return {};
  // Ends the resolution on every return below, early failures included.
  struct EndResolution {
    SceneRenderer& renderer;
    ~EndResolution() { renderer.endResolution(); }
  } endResolution{renderer};
  // The segment covers the last progress step, from totalSteps - 1 to totalSteps.
  report.step(totalSteps - 1);

  int64_t frame = 0;
  for (; frame < config.warmupFrames; ++frame)
    if (!frames.render(0, resolution.label, frame, true)) return {};

  struct Window {
    int64_t frames;
    double seconds;
  };
  std::vector<double> times;
  std::vector<Window> windows;
  const double segmentStart = frames.now();
  double windowStart = segmentStart;
  int64_t windowFrames = 0;
  while (frames.now() - segmentStart < config.sustainedSeconds) {
    std::optional<double> seconds = frames.render(0, resolution.label, frame++, false);
    if (!seconds) return {};
    times.push_back(*seconds);
    ++windowFrames;
    double t = frames.now();
    // Window boundaries fall on frame ends; the next window starts at the same instant, so no time
    // falls between windows.
    if (t - windowStart >= config.sustainedWindowSeconds) {
      windows.push_back({windowFrames, t - windowStart});
      windowStart = t;
      double w = std::clamp((t - segmentStart) / config.sustainedSeconds, 0.0, 0.999);
      report.step(totalSteps - 1 + w);
      windowFrames = 0;
    }
  }
  // Frames after the last full window form a final, shorter window.
  if (windowFrames >= 1) windows.push_back({windowFrames, frames.now() - windowStart});
  // Stability needs two windows to compare; with the defaults, 60 s in 5 s windows gives about
  // twelve.
  if (times.empty() || windows.size() < 2) return {};

  // Each window at its own measured rate: the last one is shorter, and on a
  // slow device every window overruns its nominal length by part of a frame.
  std::vector<double> rates;
  for (const Window& w : windows) rates.push_back(double(w.frames) / std::max(w.seconds, 1e-9));
  auto [slowest, fastest] = std::minmax_element(rates.begin(), rates.end());
  // Rates of 60 and 57 fps give 95, and spreadPercent below then reads 5.
  double stability = *fastest > 0 ? *slowest / *fastest * 100 : 0;

  FPSResult result;
  result.name = fpsSceneNames[0];
  double total = std::accumulate(times.begin(), times.end(), 0.0);
  // As in measureFrames, the rate comes from the summed frame seconds of the whole segment; api
  // stays empty.
  result.avg = double(times.size()) / std::max(total, 1e-9);
  result.low1 = fpsMeanSlowestOnePercent(times);
  result.frames = int64_t(times.size());
  result.width = resolution.width;
  result.height = resolution.height;
  result.p99FrameTimeMs = fpsP99Ms(times);
  stampConditions(result);
  result.spreadPercent = 100 - stability;
  return {result, stability};
}

FPSResults runScenes(SceneRenderer& renderer, const FPSRunConfig& config,
                     const core::PhaseProgressFn& progress, const Clock& clock) {
  Progress report(progress, fpsProgressSteps(config));
  report.report(0);
  FPSResults results;
  results.device = renderer.deviceName();
  auto markUnavailable = [&](int scene, const FPSRenderResolution& resolution,
                             const std::string& reason) {
    results.unavailableScenes[FPSResults::unavailableKey(fpsSceneNames[size_t(scene)],
                                                         resolution.label)] = reason;
  };

  std::optional<std::string> rayTracingReason = renderer.prepareRayTracing();
  if (rayTracingReason) {
    // An empty reason is replaced, so every unavailable entry carries a text.
    if (rayTracingReason->empty()) *rayTracingReason = kRayTracingUnavailable;
    for (const FPSRenderResolution& resolution : config.resolutions)
      for (int scene = kFirstRayTracedScene; scene < kSceneCount; ++scene)
        markUnavailable(scene, resolution, *rayTracingReason);
  }

  PreviewFreeFrames frames(renderer, clock);
  for (size_t r = 0; r < config.resolutions.size(); ++r) {
    const FPSRenderResolution& resolution = config.resolutions[r];
    // When a resolution's targets cannot be made, all six scenes are marked unavailable and the
    // resolution is skipped without endResolution.
    if (!renderer.beginResolution(resolution)) {
      for (int scene = 0; scene < kSceneCount; ++scene)
        markUnavailable(scene, resolution, renderTargetReason(resolution.width, resolution.height));
      continue;
    }
    for (int scene = 0; scene < kSceneCount; ++scene) {
      // Skipped ray-traced scenes were already marked unavailable, and their progress steps are
      // passed over.
      if (scene >= kFirstRayTracedScene && rayTracingReason) continue;
      // The scene's first step: resolution 1, scene 2, with three runs starts at (1 x 6 + 2) x 3 =
      // 24.
      double startStep = double(r * kSceneCount + size_t(scene)) * config.runs;
      auto result = measureFrames(
          fpsSceneNames[size_t(scene)], resolution, startStep,
          [&](int64_t frame) { return frames.render(scene, resolution.label, frame, false); },
          config, progress, frames.clock());
      if (result)
        results.scenes.push_back(std::move(*result));
      else
        markUnavailable(scene, resolution, sceneFailureReason(scene, resolution.label));
    }
    renderer.endResolution();
  }

  // The sustained segment runs even when every scene failed; its result stays empty if its targets
  // cannot be made or a frame fails.
  SustainedOutcome sustained = runSustained(renderer, config, progress, clock);
  results.sustained = std::move(sustained.result);
  results.sustainedStabilityPercent = sustained.stabilityPercent;
  report.report(0.999);
  return results;
}

}  // namespace ostvale::render
