#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>

#include "gpu/device.h"
#include "gpu/owned.h"

namespace ostvale::gpu {

enum class StorageMode {
  privateStorage,  // device-local, not mapped
  shared,          // host-visible and coherent, mapped for the buffer's life
};

// A linear block of device memory. Shaders reach it through its device
// address, so its length is bounded only by the device's allocation limit.
class Buffer {
 public:
  uint64_t length() const { return length_; }
  StorageMode storageMode() const { return mode_; }
  // The mapped bytes of a shared buffer; nullptr for a private one.
  void* contents() const { return mapped_; }
  VkDeviceAddress gpuAddress() const { return address_; }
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
  VkDeviceAddress address_ = 0;
};

}  // namespace ostvale::gpu
