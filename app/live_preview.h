#pragma once

// The live preview's image path: the view model hands each throttled frame
// to a PreviewPresenter, which passes it to the one PreviewPixelView on
// screen. The view draws at most one frame at a time on its GPU surface; a
// frame that arrives while a draw is in flight waits, and only the newest
// waiting frame is kept.

#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QSizeF>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/preview_draw_slot.h"
#include "gpu/surface.h"
#include "render/fps_preview.h"

class QTimer;
class QVulkanInstance;

namespace ostvale::gpu {
class Buffer;
class CommandBuffer;
class CommandQueue;
class RenderPipeline;
class SamplerState;
}  // namespace ostvale::gpu

namespace ostvale::app {

class MainThreadRelay;
class PreviewSurfaceWindow;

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
  // it for drawing; only those frames count in presentedFrames. `hold`, the
  // render thread's wait for the window, goes with the frame until it is
  // drawn or let go.
  bool present(const LivePreview& frame, std::shared_ptr<render::PreviewHold> hold = nullptr);
  int64_t presentedFrames() const { return presentedFrames_; }
  PreviewPixelView* view() const { return view_; }

 private:
  friend class PreviewPixelView;
  QPointer<PreviewPixelView> view_;
  int64_t presentedFrames_ = 0;
};

// The drawable size of a view `bounds` points large: each side at least 1
// point, times `scale`, the device pixel ratio of the view's window, or 2
// while the view has no window.
gpu::PixelSize drawableSizeFor(QSizeF bounds, std::optional<double> scale);

// Shows the preview frames. While frames are live they are drawn on a
// Vulkan surface: a native child window that covers the view as an opaque
// box, drawn by the GPU and composed by the window system. In every other
// state, and where no Vulkan surface can be made (a platform without one,
// no device, a failed pipeline), the view paints the newest frame itself,
// so the card's fade and texts compose over it.
class PreviewPixelView : public QWidget {
 public:
  explicit PreviewPixelView(PreviewPresenter* presenter, QWidget* parent = nullptr);
  ~PreviewPixelView() override;

  // Takes `frame` as the newest and starts drawing it on the surface: true
  // when that draw was committed. False while a draw is in flight or no
  // surface image is free (the frame waits for the next call or the end of
  // the draw), while the surface is not shown (the frame is painted), and
  // always without a surface. `hold` is kept while the frame waits for a
  // draw in flight and until its own draw has completed, and let go at
  // once otherwise; a frame whose hold has lapsed is not drawn now.
  bool present(const LivePreview& frame, std::shared_ptr<render::PreviewHold> hold = nullptr);
  // Unregisters from the presenter and drops the waiting frame.
  void shutDown();
  // Frames are live: the surface is shown. Otherwise the view paints.
  void setLive(bool live);
  // The part of the view the surface covers, in the view's coordinates:
  // the window system clips the surface to it (whole pixels, as a native
  // window cannot be faded at its edges). All of the view by default.
  void setSurfaceMask(const QRegion& mask);

  bool presenting() const { return draws_.busy(); }
  const std::optional<LivePreview>& pending() const { return pending_; }
  // The frame drawn on the surface last; nothing before the first.
  const std::optional<LivePreview>& shown() const { return shown_; }
  // Whether a Vulkan surface was made (once the view was first shown live),
  // and why not; whether it is shown and uncovered, ready for frames.
  bool hasSurface() const { return layer_ != nullptr; }
  bool surfaceShown() const;
  const std::string& noSurfaceReason() const { return noSurfaceReason_; }
  // The size the surface's images are made for, from the view's size and
  // scale, and the size of the surface's current images (nothing before
  // the first draw).
  gpu::PixelSize drawableSize() const;
  std::optional<gpu::PixelSize> swapchainExtent() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Keeps the drawable size in step with the view's size and scale.
  void layout();
  // The device, pipeline and window for the surface.
  void makeSurface();
  // The window's Vulkan surface exists: the swapchain's layer over it.
  void surfaceCreated();
  // Lets the draw in flight finish, then the swapchains go, before the
  // window system destroys the surface under them.
  void releaseSurface();
  // Commits a draw on the surface of the waiting frame, taken, or else of
  // the frame drawn last again (the background alone before the first);
  // false when nothing was committed.
  bool draw(bool takePending);
  // The surface was uncovered: it shows the newest frame again.
  void redraw();
  // The draw `token` has completed on the device.
  void drawCompleted(uint64_t token);

  QPointer<PreviewPresenter> presenter_;
  std::optional<LivePreview> pending_;
  std::shared_ptr<render::PreviewHold> pendingHold_;  // of pending_, when it has one
  PreviewDrawSlot draws_;
  std::optional<LivePreview> shown_;
  bool live_ = false;
  QRegion surfaceMask_;
  bool redrawWanted_ = false;  // the uncovered surface still shows nothing of ours
  QTimer* redrawTimer_;
  std::shared_ptr<MainThreadRelay> relay_;  // carries draw completions to this thread

  // The GPU side, made when the view is first on screen with frames live;
  // all absent where no Vulkan surface can be made.
  bool surfaceTried_ = false;
  std::string noSurfaceReason_;
  std::shared_ptr<gpu::Device> device_;
  std::shared_ptr<gpu::CommandQueue> queue_;
  std::shared_ptr<gpu::RenderPipeline> pipeline_;
  std::shared_ptr<gpu::SamplerState> sampler_;
  std::shared_ptr<gpu::Texture> frameTexture_;  // the frame being drawn, uploaded
  std::shared_ptr<gpu::Buffer> staging_;        // the frame's pixels on their way there
  std::unique_ptr<QVulkanInstance> vulkan_;
  QWidget* container_ = nullptr;  // hosts the surface's window; owns it
  PreviewSurfaceWindow* window_ = nullptr;
  std::unique_ptr<gpu::SurfaceLayer> layer_;
  std::shared_ptr<gpu::CommandBuffer> inFlight_;
};

}  // namespace ostvale::app
