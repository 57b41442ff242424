/*
 * Creates device buffers: newBuffer checks the length, creates the Vulkan buffer, allocates and
 * binds memory for the storage mode and maps a shared buffer for the host; the overload taking
 * bytes makes a shared buffer and copies them in.
 */
#include "gpu/buffer.h"

#include <cstring>
#include <string>

namespace ostvale::gpu {

Result<std::shared_ptr<Buffer>> Device::newBuffer(uint64_t length, StorageMode mode) {
  if (length == 0) return Error{"a buffer needs at least one byte"};
  if (length > maxBufferLength_)
    return Error{"a buffer of " + std::to_string(length) + " bytes exceeds the device's limit of " +
                 std::to_string(maxBufferLength_)};
  // Buffer's constructor is private to Device, so make_shared cannot reach it.
  std::shared_ptr<Buffer> buffer(new Buffer());
  buffer->length_ = length;
  buffer->mode_ = mode;

  auto info = vkInfo<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
  info.size = length;
  // Every buffer can be a storage buffer and the source or target of transfers, which the blit
  // encoder's copies and fills need.
  info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
               VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkBuffer raw = VK_NULL_HANDLE;
  if (VkResult r = vkCreateBuffer(device_, &info, nullptr, &raw); r != VK_SUCCESS)
    return vulkanError("vkCreateBuffer", r);
  buffer->buffer_ = OwnedBuffer(device_, raw);

  VkMemoryRequirements requirements;
  vkGetBufferMemoryRequirements(device_, raw, &requirements);
  auto memory = allocate(requirements, mode);
  if (!memory) return Error{memory.error()};
  buffer->memory_ = std::move(*memory);
  if (VkResult r = vkBindBufferMemory(device_, raw, buffer->memory_.get(), 0); r != VK_SUCCESS)
    return vulkanError("vkBindBufferMemory", r);
  if (mode == StorageMode::shared) {
    if (VkResult r =
            vkMapMemory(device_, buffer->memory_.get(), 0, VK_WHOLE_SIZE, 0, &buffer->mapped_);
        r != VK_SUCCESS)
      return vulkanError("vkMapMemory", r);
  }
  // The buffer holds its device, keeping it alive for as long as the buffer exists.
  buffer->device_ = shared_from_this();
  return buffer;
}

Result<std::shared_ptr<Buffer>> Device::newBuffer(const void* bytes, uint64_t length,
                                                  StorageMode mode) {
  if (mode != StorageMode::shared)
    return Error{"a private buffer starts empty; fill it from a shared one with a blit encoder"};
  auto buffer = newBuffer(length, mode);
  // The bytes are copied only when creation succeeded; length bytes are read from the caller's
  // pointer.
  if (buffer) std::memcpy((*buffer)->contents(), bytes, length);
  return buffer;
}

}  // namespace ostvale::gpu
