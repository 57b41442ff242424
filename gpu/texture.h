#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "gpu/device.h"
#include "gpu/owned.h"
#include "gpu/result.h"

namespace ostvale::gpu {

enum class PixelFormat { bgra8Unorm, rgba8Unorm, depth32Float };

VkFormat vkFormat(PixelFormat format);
uint32_t bytesPerPixel(PixelFormat format);

// Usage bits, combined with |.
enum TextureUsage : uint32_t {
  shaderRead = 1,
  shaderWrite = 2,
  renderTarget = 4,
};

struct TextureDescriptor {
  PixelFormat pixelFormat = PixelFormat::bgra8Unorm;
  uint32_t width = 1;
  uint32_t height = 1;
  uint32_t usage = TextureUsage::shaderRead;
};

// A 2D image without mipmaps. It stays in the general layout for its whole
// life, so one texture can be drawn into, sampled, written and read back
// without layout bookkeeping; the command buffers' barriers order the uses.
class Texture {
 public:
  PixelFormat pixelFormat() const { return format_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t usage() const { return usage_; }
  VkImage vk() const { return image_.get(); }
  VkImageView view() const { return view_.get(); }

  // Copies the pixels of the rectangle at (x, y) of size w × h into `out`,
  // rows `bytesPerRow` apart. Waits for the copy; earlier committed work
  // that writes the texture must have completed.
  Result<Done> getBytes(void* out, size_t bytesPerRow, uint32_t x, uint32_t y, uint32_t w,
                        uint32_t h) const;

 private:
  friend class Device;
  Texture() = default;

  std::shared_ptr<Device> device_;
  PixelFormat format_ = PixelFormat::bgra8Unorm;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t usage_ = 0;
  OwnedImage image_;
  OwnedMemory memory_;
  OwnedImageView view_;
};

// Linear minification and magnification, clamped to the edge.
class Sampler {
 public:
  VkSampler vk() const { return sampler_.get(); }

 private:
  friend class Device;
  Sampler() = default;

  std::shared_ptr<Device> device_;
  OwnedSampler sampler_;
};

}  // namespace ostvale::gpu
