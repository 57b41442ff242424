#pragma once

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

#include "gpu/owned.h"
#include "gpu/result.h"

namespace ostvale::gpu {

class Buffer;
class CommandBuffer;
class CommandQueue;
class ComputePipeline;
class Function;
class Library;
class RenderPipeline;
class Sampler;
class Texture;
struct RenderPipelineDescriptor;
struct TextureDescriptor;
enum class StorageMode;

// The process's one Vulkan device: the first physical device of any type.
// Every object of the layer keeps its device alive; Vulkan objects cannot
// cross devices, so every test that asks for the default device shares it.
class Device : public std::enable_shared_from_this<Device> {
 public:
  // The shared default device, or why there is none ("no device: …").
  static Result<std::shared_ptr<Device>> systemDefault();

  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const std::string& name() const { return name_; }
  // Integrated and CPU devices share the host's memory.
  bool hasUnifiedMemory() const { return unifiedMemory_; }
  const VkPhysicalDeviceLimits& limits() const { return limits_; }
  // The longest buffer the device will allocate in one piece.
  uint64_t maxBufferLength() const { return maxBufferLength_; }
  // True when the validation layer is loaded and its messages are counted.
  bool validationEnabled() const { return validation_; }
  // True when the device's fma() rounds the product before adding, found
  // once by computing one on the device.
  bool splitsMultiplyAdd();

  Result<std::shared_ptr<CommandQueue>> newCommandQueue();
  Result<std::shared_ptr<Buffer>> newBuffer(uint64_t length, StorageMode mode);
  Result<std::shared_ptr<Texture>> newTexture(const TextureDescriptor& descriptor);
  Result<std::shared_ptr<Sampler>> newLinearSampler();
  Result<std::shared_ptr<Library>> newLibrary(std::string_view source);
  Result<std::shared_ptr<ComputePipeline>> newComputePipeline(const Function& function);
  Result<std::shared_ptr<RenderPipeline>> newRenderPipeline(
      const RenderPipelineDescriptor& descriptor);

  // Internals for the layer's own objects.
  VkDevice vk() const { return device_; }
  VkPipelineLayout computeLayout() const { return computeLayout_.get(); }
  VkPipelineLayout renderLayout() const { return renderLayout_.get(); }
  PFN_vkCmdPushDescriptorSetKHR pushDescriptorSet() const { return pushDescriptorSet_; }
  uint32_t queueFamily() const { return queueFamily_; }
  // Memory of a type with every `required` flag, preferring one that also has `preferred`.
  Result<OwnedMemory> allocate(const VkMemoryRequirements& requirements,
                               VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred,
                               bool deviceAddress);
  // Records, submits and waits for one command buffer of the layer's own work.
  Result<Done> submitAndWait(const std::function<void(VkCommandBuffer)>& record);
  // Submits a committed command buffer and hands it to the completion thread.
  VkResult enqueue(std::shared_ptr<CommandBuffer> commandBuffer, VkCommandBuffer commands,
                   VkFence fence);
  // Seconds of a timestamp query value; nothing when the queue keeps no timestamps.
  std::optional<double> timestampSeconds(uint64_t ticks) const;
  // Waits until every committed command buffer has completed and been released.
  void drain();

 private:
  Device() = default;
  static Result<std::shared_ptr<Device>> create();
  Result<Done> createLayouts();
  void completionLoop();

  VkInstance instance_ = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  uint32_t queueFamily_ = 0;
  std::string name_;
  bool unifiedMemory_ = false;
  bool validation_ = false;
  VkPhysicalDeviceLimits limits_{};
  VkPhysicalDeviceMemoryProperties memory_{};
  uint64_t maxBufferLength_ = 0;
  uint32_t timestampValidBits_ = 0;
  PFN_vkCmdPushDescriptorSetKHR pushDescriptorSet_ = nullptr;
  OwnedSetLayout setLayout_;
  OwnedPipelineLayout computeLayout_;
  OwnedPipelineLayout renderLayout_;

  // The queue is shared by every CommandQueue; submissions are serialised.
  std::mutex submitMutex_;
  // Command buffers in flight, in submission order, for the completion thread.
  std::mutex pendingMutex_;
  std::condition_variable pendingChanged_;
  std::deque<std::shared_ptr<CommandBuffer>> pending_;
  uint64_t inFlight_ = 0;
  bool stopping_ = false;
  std::thread completion_;

  std::once_flag fmaProbed_;
  bool splitsFma_ = false;
};

// Errors the validation layer has reported in this process.
uint64_t validationErrorCount();

// Name of the process's default device; nothing when there is no device.
std::optional<std::string> defaultDeviceName();

}  // namespace ostvale::gpu
