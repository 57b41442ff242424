/*
 * Decides for each rendered frame whether a preview copy is due. It keeps a frame count and a
 * window of recent times, both of which restart with each scene.
 */
#include "render/preview_pacer.h"

#include <algorithm>
#include <numeric>

namespace ostvale::render {

PreviewPacer::Decision PreviewPacer::frame(const std::string& scene, double frameSeconds,
                                           bool isWarmup, double now, bool observed) {
  if (scene != sceneName_) {
    sceneName_ = scene;
    framesDone_ = 0;
    recent_.clear();
    lastCapture_ = kNever;
  }
  if (!isWarmup) {
    ++framesDone_;
    recent_.push_back(frameSeconds);
    if (recent_.size() > kRecentFrames) recent_.pop_front();
  }
  Decision decision;
  decision.framesDone = framesDone_;
  // kNever makes the difference infinite, so the first observed frame after a reset is due at
  // once.
  decision.due = observed && now - lastCapture_ >= interval_;
  if (!decision.due) return decision;
  lastCapture_ = now;
  if (recent_.size() >= 4) {
    double mean = std::accumulate(recent_.begin(), recent_.end(), 0.0) / double(recent_.size());
    // A mean of 0.02 s over the recent frames gives 50 FPS. Fewer than four frames give no rate.
    decision.measuredFPS = 1.0 / std::max(mean, 1e-9);
  }
  return decision;
}

void PreviewPacer::detach() {
  recent_.clear();
  lastCapture_ = kNever;
}

}  // namespace ostvale::render
