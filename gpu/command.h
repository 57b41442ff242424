#pragma once

#include <vulkan/vulkan.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gpu/device.h"
#include "gpu/encoder.h"
#include "gpu/recorder.h"
#include "gpu/result.h"

namespace ostvale::gpu {

class Drawable;

struct CommandBufferDescriptor {
  // Record when the device starts and ends the buffer's work. Off by default:
  // a timestamp pair costs milliseconds per command buffer on some drivers,
  // and only the measured dispatches need it.
  bool timestamps = false;
};

// Hands out command buffers. Every queue submits to the device's one Vulkan
// queue, so command buffers of all queues run in commit order.
class CommandQueue {
 public:
  Result<std::shared_ptr<CommandBuffer>> commandBuffer(
      const CommandBufferDescriptor& descriptor = {});

 private:
  friend class Device;
  std::shared_ptr<Device> device_;
  std::shared_ptr<RecorderPool> recorders_ = std::make_shared<RecorderPool>();
};

// One unit of submitted work. Everything an encoder binds is kept alive
// until the buffer has completed. When it completes (or fails), the device's
// completion thread runs its completion handlers, in the order added, with
// the final status and times set; only then does waitUntilCompleted return.
// A failure while encoding (misuse, a bad binding) is recorded with its
// reason, nothing more is recorded, and the buffer completes with status
// error without reaching the device.
class CommandBuffer : public std::enable_shared_from_this<CommandBuffer> {
 public:
  enum class Status { notEnqueued, committed, completed, error };

  ~CommandBuffer();

  // At most one encoder is open at a time; endEncoding before the next.
  ComputeCommandEncoder computeCommandEncoder();
  RenderCommandEncoder renderCommandEncoder(const RenderPassDescriptor& pass);
  BlitCommandEncoder blitCommandEncoder();

  void addCompletedHandler(std::function<void(CommandBuffer&)> handler);
  // Shows `drawable` (gpu/surface.h) once this buffer's work is done; one
  // drawable per buffer, given before commit. A buffer that fails leaves it
  // unpresented.
  void presentDrawable(std::shared_ptr<Drawable> drawable);
  void commit();
  // Refused on the completion thread (from a completion handler), where it
  // would wait for itself.
  Result<Done> waitUntilCompleted();
  // The same, giving up after `timeoutSeconds` with an error: a device that
  // stops answering fails the caller's work instead of hanging it. The
  // buffer stays in flight and completes (or fails) later.
  Result<Done> waitUntilCompleted(double timeoutSeconds);
  Status status() const;
  // Why the status is error; empty otherwise.
  std::string error() const;
  // When the device started and finished this buffer's work, in seconds on
  // the device's timestamp clock (counted from its first timestamp). 0 unless
  // the buffer asked for timestamps and completed on a device that keeps them.
  double gpuStartTime() const;
  double gpuEndTime() const;

  // Internals for the encoders and the device.
  Device& device() const { return *device_; }
  Recorder& recorder() const { return *recorder_; }
  // True while commands may be recorded: not committed and no failure.
  bool recording() const;
  void retain(std::shared_ptr<const void> resource);
  // Records a failure: the buffer will complete with status error.
  void fail(std::string reason);
  // Records the layer's own commands (texture layouts, probes).
  void encodeLayerWork(const std::function<void(VkCommandBuffer)>& record);
  void submitted(bool ok);
  void finish();

 private:
  friend class CommandQueue;
  friend class ComputeCommandEncoder;
  friend class RenderCommandEncoder;
  friend class BlitCommandEncoder;
  CommandBuffer() = default;
  // Opens an encoder; false (with the failure recorded) when one is open or
  // nothing may be recorded.
  bool openEncoder();
  // Waits until the handlers have run, at most `timeoutSeconds` when given.
  Result<Done> waitFor(std::optional<double> timeoutSeconds);

  std::shared_ptr<Device> device_;
  std::shared_ptr<RecorderPool> recorders_;
  std::unique_ptr<Recorder> recorder_;
  bool timestamps_ = false;
  bool encoding_ = false;  // an encoder is open

  mutable std::mutex mutex_;
  std::condition_variable done_;
  Status status_ = Status::notEnqueued;
  bool finished_ = false;  // handlers have run
  bool submitted_ = false;
  std::string error_;
  double start_ = 0;
  double end_ = 0;
  std::vector<std::shared_ptr<const void>> retained_;
  std::vector<std::function<void(CommandBuffer&)>> handlers_;
  std::shared_ptr<Drawable> drawable_;  // presented after the work; let go with retained_
};

}  // namespace ostvale::gpu
