#pragma once

// The GPU layer: the program's GPU API, written over Vulkan 1.3. A dispatch
// reads like this (every call that can fail returns a Result, or fails the
// command buffer with a reason that status() and error() report):
//
//   auto device = *Device::systemDefault();
//   auto library = *device->newLibrary(source);       // GLSL text (gpu/library.h)
//   auto pipeline = *device->newComputePipeline(*library->newFunction("scale"));
//   auto queue = *device->newCommandQueue();
//   auto commandBuffer = *queue->commandBuffer({.timestamps = true});
//   auto encoder = commandBuffer->computeCommandEncoder();
//   encoder.setComputePipelineState(pipeline);
//   encoder.setBuffer(inputs, 0, 0);                  // argument index 0
//   encoder.setBytes(&factor, sizeof(factor), 2);     // argument index 2
//   encoder.dispatchThreads(Size{width, height, 1}, Size{8, 8, 1});
//   encoder.endEncoding();
//   commandBuffer->addCompletedHandler([](CommandBuffer& done) { ... });
//   commandBuffer->commit();
//   commandBuffer->waitUntilCompleted();
//   // status(), error(), gpuEndTime() - gpuStartTime()
//
// How a kernel or shader declares and reads its arguments and its place in
// the grid: shaders/arguments.glsl and shaders/grid.glsl, with the layer's
// side in gpu/arguments.h. Render passes and blits: gpu/encoder.h; buffers and
// textures, and reading them from the host: gpu/buffer.h, gpu/texture.h.

#include <vulkan/vulkan.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gpu/device_selection.h"
#include "gpu/owned.h"
#include "gpu/result.h"
#include "gpu/shader_interface.h"
#include "gpu/timestamps.h"

namespace ostvale::gpu {

class Buffer;
class CommandBuffer;
class CommandQueue;
class ComputePipeline;
class Function;
class Library;
class RenderPipeline;
class SamplerState;
class Texture;
struct RenderPipelineDescriptor;
struct SamplerDescriptor;
struct TextureDescriptor;
enum class StorageMode;

// A swapchain image shown once a command buffer's work is done
// (gpu/surface.h): the work waits for `acquired` and signals `rendered`,
// which the presentation waits for. `presented` tells whether the
// presentation was queued.
struct Presentation {
  VkSemaphore acquired = VK_NULL_HANDLE;
  VkSemaphore rendered = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  uint32_t imageIndex = 0;
  bool presented = false;
  VkResult result = VK_SUCCESS;  // of the presentation, when queued
};

// The process's GPU: the best Vulkan device of the machine (see
// chooseDevice), made once and kept for the life of the process. Every
// object of the layer keeps it alive, Vulkan objects cannot cross devices,
// and it is never destroyed, so no completion handler or late command
// buffer can tear it down under other threads.
//
// Calls that wait for GPU work (CommandBuffer::waitUntilCompleted, drain,
// the first splitsMultiplyAdd) are refused with an error on the completion
// thread, where waiting would wait for itself.
class Device : public std::enable_shared_from_this<Device> {
 public:
  // The process's device, or why there is none ("no device: …", with the
  // reason each device of the machine was passed over).
  static Result<std::shared_ptr<Device>> systemDefault();

  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const std::string& name() const { return name_; }
  DeviceKind kind() const { return kind_; }
  // Integrated and CPU devices share the host's memory.
  bool hasUnifiedMemory() const {
    return kind_ == DeviceKind::integrated || kind_ == DeviceKind::cpu;
  }
  const VkPhysicalDeviceLimits& limits() const { return limits_; }
  // The longest buffer the device allocates in one piece.
  uint64_t maxBufferLength() const { return maxBufferLength_; }
  // Devices of the machine passed over, each with what it lacks.
  const std::vector<DeviceCandidate>& rejectedDevices() const { return rejected_; }
  // True when the validation layer is loaded and its messages are counted.
  bool validationEnabled() const { return validation_; }
  // True when the instance can make X11 window surfaces and the device can
  // draw swapchains for them (gpu/surface.h).
  bool presentsToWindows() const { return windowSurfaces_ && swapchains_; }
  // True when the device's fma() rounds the product before adding (lavapipe
  // does), found once by computing one on the device.
  Result<bool> splitsMultiplyAdd();

  Result<std::shared_ptr<CommandQueue>> newCommandQueue();
  Result<std::shared_ptr<Buffer>> newBuffer(uint64_t length, StorageMode mode);
  // A shared buffer holding a copy of `bytes`.
  Result<std::shared_ptr<Buffer>> newBuffer(const void* bytes, uint64_t length, StorageMode mode);
  Result<std::shared_ptr<Texture>> newTexture(const TextureDescriptor& descriptor);
  Result<std::shared_ptr<SamplerState>> newSamplerState(const SamplerDescriptor& descriptor);
  // Compiles every function of a GLSL text (see Library).
  Result<std::shared_ptr<Library>> newLibrary(std::string_view source);
  Result<std::shared_ptr<ComputePipeline>> newComputePipeline(const Function& function);
  Result<std::shared_ptr<RenderPipeline>> newRenderPipeline(
      const RenderPipelineDescriptor& descriptor);

  // Waits until every committed command buffer has completed and run its
  // handlers.
  Result<Done> drain();

  // Internals for the layer's own objects.
  VkInstance instance() const { return instance_; }
  VkPhysicalDevice physical() const { return physical_; }
  VkDevice vk() const { return device_; }
  uint32_t queueFamily() const { return queueFamily_; }
  const ShaderFeatures& features() const { return features_; }
  // LARGE_BUFFER windows: bytes of each and how many a binding holds.
  uint32_t windowBytes() const { return windowBytes_; }
  uint32_t windowCount() const { return windowCount_; }
  bool timestampsAvailable() const { return timestampValidBits_ > 0; }
  bool onCompletionThread() const { return std::this_thread::get_id() == completionId_; }
  // Memory for a resource of `mode`, of the first type memoryTypeCandidates
  // offers that the device can allocate.
  Result<OwnedMemory> allocate(const VkMemoryRequirements& requirements, StorageMode mode);
  // Submits a committed command buffer (or, with no commands, only queues it
  // for completion), queues its presentation when it has one, and hands it to
  // the completion thread.
  VkResult enqueue(std::shared_ptr<CommandBuffer> commandBuffer, VkCommandBuffer commands,
                   VkFence fence, Presentation* presentation = nullptr);
  // A fence the queue signals once it has finished the work given to it so
  // far. Waiting for it holds up nobody's submissions, as waiting for the
  // queue to go idle under the submission lock would.
  Result<OwnedFence> markQueue();
  // Seconds of a timestamp; called on the completion thread, in order.
  std::optional<double> timestampSeconds(uint64_t ticks) { return clock_.seconds(ticks); }
  // A queue for the layer's own set-up work (texture layouts).
  std::shared_ptr<CommandQueue> internalQueue();

 private:
  Device();
  static Result<std::shared_ptr<Device>> create();
  Result<Done> open(VkPhysicalDevice physical);
  void completionLoop();

  VkInstance instance_ = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  uint32_t queueFamily_ = 0;
  std::string name_;
  DeviceKind kind_ = DeviceKind::other;
  bool validation_ = false;
  bool windowSurfaces_ = false;
  bool swapchains_ = false;
  std::vector<DeviceCandidate> rejected_;
  VkPhysicalDeviceLimits limits_{};
  VkPhysicalDeviceMemoryProperties memory_{};
  uint64_t maxBufferLength_ = 0;
  uint32_t windowBytes_ = 0;
  uint32_t windowCount_ = 1;
  ShaderFeatures features_;
  uint32_t timestampValidBits_ = 0;
  TimestampClock clock_{0, 1.0f};

  // The queue is shared by every CommandQueue; submissions are serialised.
  std::mutex submitMutex_;
  // Command buffers in flight, in submission order, for the completion thread.
  std::mutex pendingMutex_;
  std::condition_variable pendingChanged_;
  std::deque<std::shared_ptr<CommandBuffer>> pending_;
  uint64_t inFlight_ = 0;
  bool stopping_ = false;
  std::thread completion_;
  std::thread::id completionId_;

  std::once_flag internalQueueMade_;
  std::shared_ptr<CommandQueue> internalQueue_;
  std::mutex probeMutex_;
  std::optional<bool> splitsFma_;
};

// Errors the validation layer has reported in this process.
uint64_t validationErrorCount();

// Name of the process's device; nothing when there is no device.
std::optional<std::string> defaultDeviceName();

}  // namespace ostvale::gpu
