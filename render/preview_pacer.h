#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>

namespace ostvale::render {

// The preview's bookkeeping: which frames are copied (at most one per
// interval while someone observes) and the frame rate of the last 32 frames
// of the current scene. Not thread-safe; FPSPreview keeps it under its lock.
class PreviewPacer {
 public:
  static constexpr size_t kRecentFrames = 32;

  explicit PreviewPacer(double interval) : interval_(interval) {}

  struct Decision {
    bool due = false;  // a copy of this frame is to be made
    int64_t framesDone = 0;
    std::optional<double> measuredFPS;  // set only for a due copy
  };

  // One rendered frame at time `now`. A new scene name restarts the counts
  // and makes the next copy due at once; warm-up frames are not counted.
  Decision frame(const std::string& scene, double frameSeconds, bool isWarmup, double now,
                 bool observed);

  // The observer went away: the recent frames are forgotten and the next
  // copy is due at once.
  void detach();

 private:
  static constexpr double kNever = -std::numeric_limits<double>::infinity();

  double interval_;
  std::string sceneName_;
  double lastCapture_ = kNever;
  int64_t framesDone_ = 0;
  std::deque<double> recent_;  // seconds, oldest first
};

}  // namespace ostvale::render
