#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gpu/buffer.h"
#include "gpu/device.h"
#include "gpu/owned.h"
#include "gpu/result.h"

namespace ostvale::gpu {

enum class PixelFormat { bgra8Unorm, rgba8Unorm, depth32Float };

VkFormat vkFormat(PixelFormat format);
const char* formatName(PixelFormat format);
uint32_t bytesPerPixel(PixelFormat format);

// Usage bits, combined with |.
enum TextureUsage : uint32_t {
  shaderRead = 1,    // TEXTURE in a shader
  shaderWrite = 2,   // WRITE_TEXTURE in a shader
  renderTarget = 4,  // a render pass attachment
};

struct TextureDescriptor {
  PixelFormat pixelFormat = PixelFormat::bgra8Unorm;
  uint32_t width = 1;
  uint32_t height = 1;
  uint32_t usage = TextureUsage::shaderRead;
  // Private textures are laid out for the device and reached by the host
  // only through a blit encoder. Shared ones are linear in host-visible
  // memory, so getBytes and replaceRegion touch the pixels directly, with no
  // GPU work; not every format and usage has that form on every device.
  StorageMode storageMode = StorageMode::privateStorage;
};

// A rectangle of pixels.
struct Region {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// A 2D image without mipmaps. It stays in the general layout for its whole
// life, so one texture can be drawn into, sampled, written, copied and read
// back without layout bookkeeping; the command buffers' barriers order the uses.
class Texture {
 public:
  PixelFormat pixelFormat() const { return format_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t usage() const { return usage_; }
  StorageMode storageMode() const { return mode_; }

  // Copies the pixels of `region` of a shared texture into `out`, rows
  // `bytesPerRow` apart. A plain memory read: work that writes the texture
  // must have completed first.
  Result<Done> getBytes(void* out, size_t bytesPerRow, Region region) const;
  // Writes the pixels of `region` of a shared texture from `bytes`, rows
  // `bytesPerRow` apart; work committed afterwards sees them.
  Result<Done> replaceRegion(Region region, const void* bytes, size_t bytesPerRow);

  // Internals for the encoders.
  VkImage vk() const { return image_ ? image_.get() : borrowed_; }
  VkImageView view() const { return view_.get(); }
  VkImageAspectFlags aspect() const;
  // A drawable's texture (gpu/surface.h): a swapchain's image, which leaves
  // the presentation engine's layout in the command buffer that draws it.
  bool isDrawable() const { return borrowed_ != VK_NULL_HANDLE; }
  // For a drawable's texture: records its move into the general layout
  // before its first render pass, dropping what it held.
  void enterGeneralLayout(VkCommandBuffer commands);
  // For a drawable's texture: records its move to the presentation engine.
  void enterPresentLayout(VkCommandBuffer commands);
  // Why `region` cannot be read or written; nothing when it lies inside.
  std::optional<std::string> regionFault(Region region, size_t bytesPerRow) const;

 private:
  friend class Device;
  friend class SurfaceLayer;
  Texture() = default;
  std::shared_ptr<Device> device_;
  // A drawable's swapchain, kept alive until its image's view is gone.
  std::shared_ptr<const void> swapchain_;
  PixelFormat format_ = PixelFormat::bgra8Unorm;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t usage_ = 0;
  StorageMode mode_ = StorageMode::privateStorage;
  OwnedImage image_;
  OwnedMemory memory_;
  OwnedImageView view_;
  void* mapped_ = nullptr;  // shared textures only
  VkSubresourceLayout layout_{};
  // Drawables only: the swapchain's image, and whether a render pass has
  // laid it out.
  VkImage borrowed_ = VK_NULL_HANDLE;
  bool inGeneralLayout_ = false;
};

enum class SamplerFilter { nearest, linear };

struct SamplerDescriptor {
  SamplerFilter minFilter = SamplerFilter::nearest;
  SamplerFilter magFilter = SamplerFilter::nearest;
};

// How a shader samples a texture: the descriptor's filters, coordinates
// clamped to the edge, no mipmaps.
class SamplerState {
 public:
  VkSampler vk() const { return sampler_.get(); }

 private:
  friend class Device;
  SamplerState() = default;

  std::shared_ptr<Device> device_;
  OwnedSampler sampler_;
};

}  // namespace ostvale::gpu
