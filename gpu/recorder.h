#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "gpu/device.h"
#include "gpu/owned.h"
#include "gpu/result.h"

namespace ostvale::gpu {

// Bytes placed in a command buffer's upload area.
struct Upload {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceSize offset = 0;
  void* bytes = nullptr;
};

// The Vulkan objects one command buffer records into: command pool and
// buffer, fence, timestamp queries, descriptor pools and the upload area for
// inline bytes. A queue hands a recorder back to later command buffers once
// the work recorded in it has completed, so a frame allocates nothing.
class Recorder {
 public:
  static Result<std::unique_ptr<Recorder>> create(Device& device);
  ~Recorder();

  // Resets everything and begins recording.
  Result<Done> begin();
  VkCommandBuffer commands() const { return commands_; }
  VkFence fence() const { return fence_.get(); }
  VkQueryPool timestamps() const { return queries_.get(); }

  // `length` bytes aligned to `alignment`, valid until the next begin().
  Result<Upload> upload(size_t length, VkDeviceSize alignment);
  Result<VkDescriptorSet> descriptorSet(VkDescriptorSetLayout layout);

  // After a failed fence wait the device may still use these objects: they
  // are left to the driver instead of destroyed.
  void abandon();

 private:
  explicit Recorder(Device& device) : device_(device) {}
  Result<Done> addDescriptorPool();

  struct Chunk {
    OwnedBuffer buffer;
    OwnedMemory memory;
    void* mapped = nullptr;
    size_t size = 0;
  };

  Device& device_;
  OwnedCommandPool pool_;
  VkCommandBuffer commands_ = VK_NULL_HANDLE;  // freed with pool_
  OwnedFence fence_;
  OwnedQueryPool queries_;
  std::vector<OwnedDescriptorPool> descriptorPools_;
  size_t descriptorPool_ = 0;  // the pool sets come from
  std::vector<Chunk> chunks_;
  size_t chunk_ = 0;        // the chunk uploads go to
  size_t chunkOffset_ = 0;  // first free byte in it
};

// Recorders of one queue whose work has completed.
class RecorderPool {
 public:
  std::unique_ptr<Recorder> take();
  void give(std::unique_ptr<Recorder> recorder);

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Recorder>> free_;
};

}  // namespace ostvale::gpu
