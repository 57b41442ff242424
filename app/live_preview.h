#pragma once

// The live preview's image path: the view model hands each throttled frame
// to a PreviewPresenter, which passes it to the one PreviewPixelView on
// screen. The view draws at most one frame at a time; a frame that arrives
// while a draw is in flight waits, and only the newest waiting frame is kept.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "render/fps_preview.h"

namespace ostvale::app {

// A preview frame as the window keeps it: the copy's pixels and what the
// card says about it.
struct LivePreview {
  std::shared_ptr<const render::PreviewImage> texture;
  std::string scene;
  std::string resolution;  // a resolution label, such as "1080p"
  int64_t framesDone = 0;  // timed frames of the scene when the copy was made
  std::optional<double> measuredFPS;

  // Everything but the frame's command buffer and scene seconds.
  static LivePreview fromFrame(const render::FPSPreviewFrame& frame);
};

class PreviewPixelView;

// Belongs to the view model and outlives views: the view on screen registers
// itself here while it exists.
class PreviewPresenter : public QObject {
 public:
  // Hands the frame to the view on screen, if any. True when the view took
  // it for drawing; only those frames count in presentedFrames.
  bool present(const LivePreview& frame);
  int64_t presentedFrames() const { return presentedFrames_; }
  PreviewPixelView* view() const { return view_; }

 private:
  friend class PreviewPixelView;
  QPointer<PreviewPixelView> view_;
  int64_t presentedFrames_ = 0;
};

// Draws the newest frame's pixels stretched over its whole area, on the
// preview background while it has none.
class PreviewPixelView : public QWidget {
 public:
  explicit PreviewPixelView(PreviewPresenter* presenter, QWidget* parent = nullptr);
  ~PreviewPixelView() override;

  // Starts drawing `frame` and returns true; false when it has to wait:
  // while a draw is in flight, or while the view is not on screen (it then
  // waits for the next call or the end of the draw in flight), or when the
  // frame holds no pixels to draw.
  bool present(const LivePreview& frame);
  // Unregisters from the presenter and drops the waiting frame.
  void shutDown();

  bool presenting() const { return presenting_; }
  const std::optional<LivePreview>& pending() const { return pending_; }
  // The frame drawn last; nothing before the first.
  const std::optional<LivePreview>& shown() const { return shown_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The draw in flight has reached the screen.
  void drawCompleted();

  QPointer<PreviewPresenter> presenter_;
  std::optional<LivePreview> pending_;
  bool presenting_ = false;
  bool completionQueued_ = false;
  std::optional<LivePreview> shown_;
  QImage image_;  // over shown_'s pixels
};

}  // namespace ostvale::app
