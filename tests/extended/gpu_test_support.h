#pragma once

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "extended/sustained_load.h"
#include "gpu/command.h"
#include "gpu/device.h"

namespace ostvale::extended {

// GPU loads of a tenth of a second on small dispatches, every dispatch its
// own window, so that a software device under the validation layer still
// gives enough windows.
inline SustainedLoadConfig smallGpuLoads() {
  SustainedLoadConfig c;
  c.loadSeconds = 0.1;
  c.windowSeconds = 1e-6;
  c.minTailSeconds = 0;
  c.minWindows = 6;
  c.edgeWindows = 3;
  c.warmupDispatches = 1;
  c.gemmThreadgroups = 64;
  c.gemmIterations = 64;
  c.readBytes = 1 << 20;
  return c;
}

// A device that stops answering: while this lives, the device's completion
// thread is held in a completion handler, so no command buffer committed
// meanwhile finishes and every bounded wait on one runs out, however fast
// the machine. Nothing may wait without a bound meanwhile.
class StalledDevice {
 public:
  explicit StalledDevice(gpu::Device& device) {
    auto queue = device.newCommandQueue();
    EXPECT_TRUE(queue) << queue.error();
    if (!queue) return;
    auto made = (*queue)->commandBuffer();
    EXPECT_TRUE(made) << made.error();
    if (!made) return;
    blocker_ = *made;
    blocker_->addCompletedHandler(
        [released = release_.get_future().share()](gpu::CommandBuffer&) { released.wait(); });
    blocker_->commit();
  }
  ~StalledDevice() {
    release_.set_value();
    if (blocker_) (void)blocker_->waitUntilCompleted();
  }
  StalledDevice(const StalledDevice&) = delete;
  StalledDevice& operator=(const StalledDevice&) = delete;

 private:
  std::promise<void> release_;
  std::shared_ptr<gpu::CommandBuffer> blocker_;
};

}  // namespace ostvale::extended
