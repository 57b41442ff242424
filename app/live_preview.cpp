#include "app/live_preview.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPlatformSurfaceEvent>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "app/main_thread_relay.h"
#include "app/palette.h"
#include "gpu/command.h"
#include "gpu/dispatch.h"
#include "gpu/encoder.h"
#include "gpu/library.h"
#include "shaders/embedded.h"

// After the GPU layer's headers: Qt's Vulkan header hides Vulkan's
// function prototypes from every header included after it.
#include <QVulkanInstance>

namespace ostvale::app {

// The native window the frames are drawn into, hosted by the view through a
// window container. It tells the view when its Vulkan surface comes and
// goes and when it is uncovered.
class PreviewSurfaceWindow : public QWindow {
 public:
  struct Events {
    std::function<void()> surfaceCreated;
    std::function<void()> surfaceAboutToGo;
    std::function<void()> exposed;
  };

  PreviewSurfaceWindow(QVulkanInstance* instance, Events events) : events_(std::move(events)) {
    setSurfaceType(QSurface::VulkanSurface);
    setVulkanInstance(instance);
  }

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::PlatformSurface) {
      const auto type = static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType();
      if (type == QPlatformSurfaceEvent::SurfaceCreated) events_.surfaceCreated();
      if (type == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) events_.surfaceAboutToGo();
    }
    return QWindow::event(event);
  }

  void exposeEvent(QExposeEvent*) override {
    if (isExposed()) events_.exposed();
  }

 private:
  Events events_;
};

namespace {

// The preview's background, RGB (0.05, 0.06, 0.09).
constexpr std::array<float, 4> kBackground = {0.05f, 0.06f, 0.09f, 1.0f};
// How soon an uncovered surface tries again when no image was free.
constexpr int kRedrawRetryMs = 16;

bool hasPixels(const render::PreviewImage* image) {
  return image && image->width > 0 && image->height > 0 &&
         image->bgra.size() >= size_t{image->width} * image->height * 4;
}

const render::PreviewImage* pixelsOf(const std::optional<LivePreview>& frame) {
  return frame && hasPixels(frame->texture.get()) ? frame->texture.get() : nullptr;
}

}  // namespace

LivePreview LivePreview::fromFrame(const render::FPSPreviewFrame& frame) {
  return {frame.texture, frame.scene, frame.resolution, frame.framesDone, frame.measuredFPS};
}

bool PreviewPresenter::present(const LivePreview& frame,
                               std::shared_ptr<render::PreviewHold> hold) {
  if (!view_) return false;
  if (!view_->present(frame, std::move(hold))) return false;
  ++presentedFrames_;
  return true;
}

gpu::PixelSize drawableSizeFor(QSizeF bounds, std::optional<double> scale) {
  const double s = scale.value_or(2.0);
  auto side = [&](double points) { return uint32_t(std::lround(std::max(1.0, points) * s)); };
  return {side(bounds.width()), side(bounds.height())};
}

PreviewPixelView::PreviewPixelView(PreviewPresenter* presenter, QWidget* parent)
    : QWidget(parent),
      presenter_(presenter),
      redrawTimer_(new QTimer(this)),
      relay_(std::make_shared<MainThreadRelay>(this)) {
  if (presenter_) presenter_->view_ = this;
  redrawTimer_->setSingleShot(true);
  redrawTimer_->setInterval(kRedrawRetryMs);
  connect(redrawTimer_, &QTimer::timeout, this, [this] {
    if (redrawWanted_) redraw();
  });
}

PreviewPixelView::~PreviewPixelView() {
  relay_->detach();
  shutDown();
  releaseSurface();
  // The window goes before the Vulkan instance it was made with.
  delete container_;
}

void PreviewPixelView::shutDown() {
  if (presenter_ && presenter_->view_ == this) presenter_->view_ = nullptr;
  pending_.reset();
  pendingHold_.reset();
}

std::optional<gpu::PixelSize> PreviewPixelView::swapchainExtent() const {
  return layer_ ? layer_->swapchainExtent() : std::nullopt;
}

gpu::PixelSize PreviewPixelView::drawableSize() const {
  const QWindow* window = this->window()->windowHandle();
  return drawableSizeFor(QSizeF(size()),
                         window ? std::optional<double>(window->devicePixelRatio()) : std::nullopt);
}

void PreviewPixelView::layout() {
  if (!layer_) return;
  const gpu::PixelSize target = drawableSize();
  if (layer_->drawableSize() != target) layer_->setDrawableSize(target);
}

void PreviewPixelView::setLive(bool live) {
  if (live == live_) return;
  live_ = live;
  if (!surfaceTried_ && live_ && isVisible()) makeSurface();
  // Shown, the surface is uncovered and redraws; hidden, the view paints.
  if (container_) container_->setVisible(live_ && noSurfaceReason_.empty());
  update();
}

void PreviewPixelView::setSurfaceMask(const QRegion& mask) {
  surfaceMask_ = mask;
  if (window_) window_->setMask(surfaceMask_);
}

bool PreviewPixelView::surfaceShown() const {
  return layer_ && live_ && window_ && window_->isExposed();
}

bool PreviewPixelView::present(const LivePreview& frame,
                               std::shared_ptr<render::PreviewHold> hold) {
  // An older waiting frame is dropped, and its hold let go.
  pending_ = frame;
  pendingHold_ = std::move(hold);
  if (draws_.busy()) return false;
  if (!surfaceShown()) {
    // The view paints the newest frame instead, off the device's queue.
    pendingHold_.reset();
    update();
    return false;
  }
  return draw(true);
}

bool PreviewPixelView::draw(bool takePending) {
  // The waiting frame's hold goes with this draw, or is let go: a frame that
  // is not drawn now keeps the render thread waiting no longer.
  std::shared_ptr<render::PreviewHold> hold = takePending ? std::move(pendingHold_) : nullptr;
  // A lapsed hold: frames are being timed again, and a draw now would be
  // timed with one of them. The frame waits for the next occasion.
  if (hold && !hold->beginDraw()) return false;
  const auto notDrawn = [&] {
    if (hold) hold->endDraw();
    return false;
  };
  layout();
  auto drawable = layer_->nextDrawable();
  if (!drawable) return notDrawn();
  auto made = queue_->commandBuffer();
  if (!made) return notDrawn();
  std::shared_ptr<gpu::CommandBuffer> commandBuffer = *made;
  std::optional<LivePreview> frame = shown_;
  if (takePending) {
    frame = std::move(pending_);
    pending_.reset();
  }
  const uint64_t token = draws_.begin();

  // The frame's pixels go to the view's own texture in the same command
  // buffer: the frame itself never changes, and the one draw in flight is
  // the only user of the texture.
  const render::PreviewImage* pixels = pixelsOf(frame);
  std::shared_ptr<gpu::Buffer> upload;
  if (pixels) {
    if (!frameTexture_ || frameTexture_->width() != pixels->width ||
        frameTexture_->height() != pixels->height) {
      auto texture =
          device_->newTexture({gpu::PixelFormat::bgra8Unorm, pixels->width, pixels->height,
                               gpu::TextureUsage::shaderRead, gpu::StorageMode::privateStorage});
      frameTexture_ = texture ? *texture : nullptr;
    }
    // One staging buffer serves every draw: the draw that used it last has
    // completed, as no other is in flight.
    if (!staging_ || staging_->length() != pixels->bgra.size()) {
      auto staged = device_->newBuffer(pixels->bgra.size(), gpu::StorageMode::shared);
      staging_ = staged ? *staged : nullptr;
    }
    if (staging_ && frameTexture_) {
      std::memcpy(staging_->contents(), pixels->bgra.data(), pixels->bgra.size());
      upload = staging_;
    }
  }
  if (upload) {
    auto blit = commandBuffer->blitCommandEncoder();
    blit.copyFromBuffer(upload, 0, size_t{pixels->width} * 4, frameTexture_,
                        {0, 0, pixels->width, pixels->height});
    blit.endEncoding();
  }
  gpu::RenderPassDescriptor pass;
  pass.color = {(*drawable)->texture(), gpu::LoadAction::clear, gpu::StoreAction::store,
                kBackground};
  auto encoder = commandBuffer->renderCommandEncoder(pass);
  if (!encoder) {
    draws_.release();  // the taken frame is lost
    return notDrawn();
  }
  if (upload) {
    encoder.setRenderPipelineState(pipeline_);
    encoder.setFragmentTexture(frameTexture_, 0);
    encoder.setFragmentSamplerState(sampler_, 0);
    encoder.drawPrimitives(0, 3);
  }
  encoder.endEncoding();
  shown_ = std::move(frame);
  commandBuffer->presentDrawable(*drawable);
  // The completion thread lets the render thread go on, and hands the end
  // of the draw to the main thread.
  commandBuffer->addCompletedHandler(
      [relay = relay_, view = this, token, hold = std::move(hold)](gpu::CommandBuffer&) {
        if (hold) hold->endDraw();
        relay->post([view, token] { view->drawCompleted(token); });
      });
  commandBuffer->commit();
  inFlight_ = std::move(commandBuffer);
  redrawWanted_ = false;
  return true;
}

void PreviewPixelView::drawCompleted(uint64_t token) {
  // A draw on a surface released since: the draw in flight now, if any, is
  // another.
  if (!draws_.complete(token)) return;
  inFlight_.reset();
  if (pending_) {
    // Not counted: the presenter counted the frame when it arrived.
    LivePreview next = std::move(*pending_);
    pending_.reset();
    present(next, std::move(pendingHold_));
  } else if (redrawWanted_) {
    redraw();
  }
}

void PreviewPixelView::redraw() {
  redrawWanted_ = true;
  if (!surfaceShown() || draws_.busy()) return;
  // No image free: again shortly, while the surface is still shown.
  if (!draw(pending_.has_value())) redrawTimer_->start();
}

void PreviewPixelView::showEvent(QShowEvent*) {
  // The surface is made when first wanted: on screen with frames live.
  if (!surfaceTried_ && live_) makeSurface();
}

void PreviewPixelView::resizeEvent(QResizeEvent*) {
  if (container_) container_->setGeometry(rect());
  // The window system uncovers the resized surface, which then redraws.
  layout();
}

void PreviewPixelView::makeSurface() {
  surfaceTried_ = true;
  // Qt makes Vulkan surfaces on X11 here; elsewhere (the offscreen
  // platform) the view paints.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    noSurfaceReason_ = "the window system makes no Vulkan surfaces";
    return;
  }
  auto device = gpu::Device::systemDefault();
  if (!device) {
    noSurfaceReason_ = device.error();
    return;
  }
  if (!(*device)->presentsToWindows()) {
    noSurfaceReason_ = (*device)->name() + " cannot present to windows";
    return;
  }
  auto queue = (*device)->newCommandQueue();
  auto text = shaders::find("present.glsl");
  auto library = text ? (*device)->newLibrary(*text) : gpu::Error{"no presentation shader"};
  std::shared_ptr<gpu::RenderPipeline> pipeline =
      library ? gpu::renderPipeline(**device, **library, "presentVertex", "presentFragment",
                                    gpu::PixelFormat::bgra8Unorm)
              : nullptr;
  auto sampler =
      (*device)->newSamplerState({gpu::SamplerFilter::linear, gpu::SamplerFilter::linear});
  if (!queue || !pipeline || !sampler) {
    noSurfaceReason_ = "the presentation pipeline could not be built";
    return;
  }
  auto vulkan = std::make_unique<QVulkanInstance>();
  // One Vulkan instance serves the benchmark and the window.
  vulkan->setVkInstance((*device)->instance());
  if (!vulkan->create()) {
    noSurfaceReason_ = "Qt could not use the Vulkan instance";
    return;
  }
  device_ = *device;
  queue_ = *queue;
  pipeline_ = std::move(pipeline);
  sampler_ = *sampler;
  vulkan_ = std::move(vulkan);
  window_ = new PreviewSurfaceWindow(
      vulkan_.get(),
      {[this] { surfaceCreated(); }, [this] { releaseSurface(); }, [this] { redraw(); }});
  // The container owns the window; the window exists on the window system
  // from the container's first showing on.
  window_->setMask(surfaceMask_);
  container_ = QWidget::createWindowContainer(window_, this);
  container_->setGeometry(rect());
  container_->setVisible(live_);
}

void PreviewPixelView::surfaceCreated() {
  auto layer = gpu::SurfaceLayer::make(device_, QVulkanInstance::surfaceForWindow(window_));
  if (!layer) {
    noSurfaceReason_ = layer.error();
    container_->hide();
    update();
    return;
  }
  layer_ = std::move(*layer);
  layout();
}

void PreviewPixelView::releaseSurface() {
  if (inFlight_) (void)inFlight_->waitUntilCompleted();
  inFlight_.reset();
  // Its completion may still be on its way to this thread.
  draws_.release();
  pendingHold_.reset();
  // Returns once no swapchain of the surface is left.
  layer_.reset();
}

void PreviewPixelView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette::previewBackground);
  // Nothing painted is seen under the shown surface.
  if (container_ && container_->isVisible()) return;
  // The newest frame: one that waits is newer than the one drawn last.
  const std::optional<LivePreview>& newest = pending_ ? pending_ : shown_;
  const render::PreviewImage* pixels = pixelsOf(newest);
  if (!pixels) return;
  // The copy's bytes are B, G, R, A: a 32-bit 0xAARRGGBB word on this
  // little-endian machine. The image reads them in place.
  const QImage image(pixels->bgra.data(), int(pixels->width), int(pixels->height),
                     qsizetype(pixels->width) * 4, QImage::Format_RGB32);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(rect()), image);
}

}  // namespace ostvale::app
