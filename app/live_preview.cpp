#include "app/live_preview.h"

#include <QPainter>

#include "app/palette.h"

namespace ostvale::app {
namespace {

bool drawable(const render::PreviewImage* image) {
  return image && image->width > 0 && image->height > 0 &&
         image->bgra.size() >= size_t{image->width} * image->height * 4;
}

}  // namespace

LivePreview LivePreview::fromFrame(const render::FPSPreviewFrame& frame) {
  return {frame.texture, frame.scene, frame.resolution, frame.framesDone, frame.measuredFPS};
}

bool PreviewPresenter::present(const LivePreview& frame) {
  if (!view_) return false;
  if (!view_->present(frame)) return false;
  ++presentedFrames_;
  return true;
}

PreviewPixelView::PreviewPixelView(PreviewPresenter* presenter, QWidget* parent)
    : QWidget(parent), presenter_(presenter) {
  if (presenter_) presenter_->view_ = this;
}

PreviewPixelView::~PreviewPixelView() { shutDown(); }

void PreviewPixelView::shutDown() {
  if (presenter_ && presenter_->view_ == this) presenter_->view_ = nullptr;
  pending_.reset();
}

bool PreviewPixelView::present(const LivePreview& frame) {
  pending_ = frame;
  if (presenting_) return false;
  // Nothing to draw into while the view is off screen; the frame waits.
  if (!isVisible()) return false;
  if (!drawable(pending_->texture.get())) return false;
  shown_ = std::move(*pending_);
  pending_.reset();
  presenting_ = true;
  // The copy's bytes are B, G, R, A: a 32-bit 0xAARRGGBB word on this
  // little-endian machine. The image reads them in place; shown_ keeps them.
  const render::PreviewImage& pixels = *shown_->texture;
  image_ = QImage(pixels.bgra.data(), int(pixels.width), int(pixels.height),
                  qsizetype(pixels.width) * 4, QImage::Format_RGB32);
  update();
  return true;
}

void PreviewPixelView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette::previewBackground);
  if (!image_.isNull()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), image_);
  }
  // The draw in flight ends once it has been painted; the follow-up runs
  // from the event loop, after this paint.
  if (presenting_ && !completionQueued_) {
    completionQueued_ = true;
    QMetaObject::invokeMethod(
        this, [this] { drawCompleted(); }, Qt::QueuedConnection);
  }
}

void PreviewPixelView::drawCompleted() {
  completionQueued_ = false;
  presenting_ = false;
  if (!pending_) return;
  LivePreview next = std::move(*pending_);
  pending_.reset();
  present(next);
}

}  // namespace ostvale::app
