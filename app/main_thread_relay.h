#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>
#include <mutex>

namespace ostvale::app {

// Queues work from any thread onto the thread of one object (the main
// thread for the view model), in the order it was posted. Once detached (the
// object's destructor does so first), later posts are dropped; work queued
// before is discarded with the object, so nothing reaches an object that is
// gone.
class MainThreadRelay {
 public:
  explicit MainThreadRelay(QObject* target) : target_(target) {}

  void post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (target_) QMetaObject::invokeMethod(target_, std::move(work), Qt::QueuedConnection);
  }

  void detach() {
    std::lock_guard lock(mutex_);
    target_ = nullptr;
  }

 private:
  std::mutex mutex_;
  QObject* target_;
};

}  // namespace ostvale::app
