#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

namespace ostvale::render {

// One preview copy on its way from the render thread to the window. The
// window draws on the device's one queue, so a draw submitted while frames
// are timed would be timed with the next frame; the render thread therefore
// waits, between frames and off the clock, until the window has drawn the
// copy or let it go.
class PreviewHandoff {
 public:
  enum class Outcome { letGo, drawn, lapsed };

  // Render thread. A copy the window has not begun to draw within
  // `boundSeconds` lapses: it can no longer be begun (the window may be busy
  // or gone). A draw it has begun is waited for until it ends, at most
  // `drawBoundSeconds` more, in case a window never says so (also lapsed).
  Outcome wait(double boundSeconds, double drawBoundSeconds = 10);

  // The window's side; see PreviewHold.
  bool begin();
  void end();

 private:
  enum class State { offered, drawing, letGo, drawn, lapsed };
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::offered;
};

// The window's hold on a delivered copy, shared by the frame's copies. The
// render thread goes on when the draw begun with it ends, or when the last
// copy of the frame is let go without a draw having begun.
class PreviewHold {
 public:
  explicit PreviewHold(std::shared_ptr<PreviewHandoff> handoff) : handoff_(std::move(handoff)) {}
  ~PreviewHold() { handoff_->end(); }
  PreviewHold(const PreviewHold&) = delete;
  PreviewHold& operator=(const PreviewHold&) = delete;

  // The window is about to submit a draw of the copy. False when the render
  // thread stopped waiting for it: the draw must not be submitted now.
  bool beginDraw() { return handoff_->begin(); }
  // That draw has completed on the device (or was never submitted).
  void endDraw() { handoff_->end(); }

 private:
  std::shared_ptr<PreviewHandoff> handoff_;
};

}  // namespace ostvale::render
