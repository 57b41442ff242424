#pragma once

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/main_thread_relay.h"
#include "render/fps_preview.h"

namespace ostvale::app {

// The throttled stream of preview frames. Frames come in on any thread (the
// GPU completion thread); at most one per interval leaves, on the main
// thread: the newest that has come in by then. A frame that comes in an
// interval or more after the last delivery leaves at once, without waiting
// out an interval: the render thread waits for the window to draw it. A
// frame that comes in sooner leaves when the interval has passed, unless a
// newer one replaces it, which lets its hold go.
class PreviewStream : public std::enable_shared_from_this<PreviewStream> {
 public:
  using Sink = std::function<void(const render::FPSPreviewFrame&)>;

  // `context` lives on the main thread and runs the interval's timer; `sink`
  // receives the frames there.
  PreviewStream(std::shared_ptr<MainThreadRelay> relay, QObject* context, Sink sink,
                int intervalMs = 100)
      : relay_(std::move(relay)),
        context_(context),
        sink_(std::move(sink)),
        intervalMs_(intervalMs) {}

  // Any thread.
  void send(const render::FPSPreviewFrame& frame) {
    int delayMs = 0;
    {
      std::lock_guard lock(mutex_);
      if (cancelled_) return;
      latest_ = frame;
      if (scheduled_) return;
      scheduled_ = true;
      if (lastDelivery_) {
        const auto since =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *lastDelivery_);
        delayMs = std::max(0, intervalMs_ - int(since.count()));
      }
    }
    relay_->post([self = shared_from_this(), delayMs] {
      QTimer::singleShot(delayMs, self->context_, [self] { self->deliver(); });
    });
  }

  // Main thread: no frame leaves after this.
  void cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    latest_.reset();
  }

 private:
  void deliver() {
    std::optional<render::FPSPreviewFrame> frame;
    {
      std::lock_guard lock(mutex_);
      if (cancelled_) return;
      frame = std::move(latest_);
      latest_.reset();
      scheduled_ = false;
      lastDelivery_ = Clock::now();
    }
    if (frame) sink_(*frame);
  }

  using Clock = std::chrono::steady_clock;

  std::shared_ptr<MainThreadRelay> relay_;
  QObject* context_;
  Sink sink_;
  int intervalMs_;
  std::mutex mutex_;
  std::optional<render::FPSPreviewFrame> latest_;
  bool scheduled_ = false;
  bool cancelled_ = false;
  std::optional<Clock::time_point> lastDelivery_;
};

}  // namespace ostvale::app
