#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>

#include "gpu/device.h"
#include "gpu/memory_choice.h"
#include "gpu/owned.h"

namespace ostvale::gpu {

// A linear block of device memory. Shaders reach it as a storage buffer
// (BUFFER up to the device's storage range past its offset, LARGE_BUFFER
// through windows up to the whole buffer).
class Buffer {
 public:
  uint64_t length() const { return length_; }
  StorageMode storageMode() const { return mode_; }
  // The mapped bytes of a shared buffer; nullptr for a private one. Reading
  // them after a command buffer that wrote the buffer has completed sees its
  // writes; bytes written here before a commit are seen by its work.
  void* contents() const { return mapped_; }
  VkBuffer vk() const { return buffer_.get(); }

 private:
  friend class Device;
  Buffer() = default;

  std::shared_ptr<Device> device_;
  uint64_t length_ = 0;
  StorageMode mode_ = StorageMode::privateStorage;
  OwnedBuffer buffer_;
  OwnedMemory memory_;
  void* mapped_ = nullptr;  // unmapped when memory_ is freed
};

}  // namespace ostvale::gpu
