#pragma once

// The frame-rate phase's logic, apart from the device: which scenes run at
// which resolution, how their frames are timed and condensed into results,
// the sustained segment, the reasons and the progress. runFPS drives it with
// the GPU's renderer; tests drive it with a fake one and a fake clock.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/phases.h"
#include "render/fps_config.h"
#include "render/fps_records.h"

namespace ostvale::render {

// What the phase needs of the device.
class SceneRenderer {
 public:
  virtual ~SceneRenderer() = default;

  virtual std::string deviceName() const = 0;
  // Prepares the ray-traced scenes: nothing when they can run, else why not
  // (possibly an empty text).
  virtual std::optional<std::string> prepareRayTracing() = 0;
  // Makes the colour and depth targets of a resolution (the colour target
  // becomes the preview's source); false when either cannot be allocated.
  virtual bool beginResolution(const FPSRenderResolution& resolution) = 0;
  // Lets go of the resolution's targets.
  virtual void endResolution() = 0;
  // Renders frame `frame` of scene `scene` (an index of fpsSceneNames) into
  // the current targets, committed and awaited, and returns its seconds, or
  // nothing when it failed.
  virtual std::optional<double> renderFrame(int scene, int64_t frame) = 0;
  // Offers the frame just rendered to the preview, marked as a warm-up frame
  // when `isWarmup` is set. A copy the preview makes shares the frames'
  // queue, and so does the window's draw of it: both are waited for here,
  // the copy's delivery to the observer included. Left running, either
  // would be timed with the next frame.
  virtual void previewFrame(int scene, const std::string& resolutionLabel, int64_t frame,
                            double seconds, bool isWarmup) = 0;
};

using Clock = std::function<double()>;
using RenderFrameFn = std::function<std::optional<double>(int64_t frame)>;

// One scene at one resolution: the warm-up frames, then the timed runs, each
// rendering frames until its time has passed on `clock`. Nothing when a frame
// fails or a run renders no frame. `progressStartStep` is the scene's first
// progress step of `totalSteps`.
std::optional<FPSResult> measureFrames(const std::string& name,
                                       const FPSRenderResolution& resolution,
                                       double progressStartStep, const RenderFrameFn& renderFrame,
                                       const FPSRunConfig& config,
                                       const core::PhaseProgressFn& progress, const Clock& clock);

// The sustained segment's outcome: the result and the stability percent (0
// without a result).
struct SustainedOutcome {
  std::optional<FPSResult> result;
  double stabilityPercent = 0;
};

// "Instancing" at the sustained resolution without pause for the sustained
// time, counted in windows; the stability is the slowest window's frame rate
// as a percentage of the fastest's, each window rated by its own duration.
// The preview's copies are made between frames, and the time they take
// counts neither in a frame nor in a window or the segment's length (as in
// runScenes' runs).
SustainedOutcome runSustained(SceneRenderer& renderer, const FPSRunConfig& config,
                              const core::PhaseProgressFn& progress, const Clock& clock);

// The whole phase on `renderer`: the scene grid, then the sustained segment.
FPSResults runScenes(SceneRenderer& renderer, const FPSRunConfig& config,
                     const core::PhaseProgressFn& progress, const Clock& clock);

// Progress steps of a phase: three runs of six scenes per resolution and one
// for the sustained segment (55 with the defaults).
double fpsProgressSteps(const FPSRunConfig& config);

// The CPU clock in MHz from the kernel's value in Hz; 0 when it does not
// parse or is not positive.
double fpsClockMHz(const std::string& hertzText);

}  // namespace ostvale::render
