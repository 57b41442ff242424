/*
 * Creates Vulkan 2D textures and samplers for the device, and gives shared textures direct host
 * access to their pixels. Device::newTexture builds the image, binds its memory, maps it when
 * shared and makes a view. It then commits a command buffer holding one barrier that moves the
 * image into the general layout. A drawable's borrowed image instead moves in and out of that
 * layout through enterGeneralLayout and enterPresentLayout. getBytes and replaceRegion check a
 * region with regionFault, then copy row by row through the mapping, using the row pitch read at
 * creation.
 */
#include "gpu/texture.h"

#include <cstring>
#include <string>

#include "gpu/command.h"

namespace ostvale::gpu {

VkFormat vkFormat(PixelFormat format) {
  switch (format) {
    case PixelFormat::bgra8Unorm:
      return VK_FORMAT_B8G8R8A8_UNORM;
    case PixelFormat::rgba8Unorm:
      return VK_FORMAT_R8G8B8A8_UNORM;
    case PixelFormat::depth32Float:
      return VK_FORMAT_D32_SFLOAT;
  }
  return VK_FORMAT_UNDEFINED;
}

const char* formatName(PixelFormat format) {
  switch (format) {
    case PixelFormat::bgra8Unorm:
      return "BGRA8Unorm";
    case PixelFormat::rgba8Unorm:
      return "RGBA8Unorm";
    case PixelFormat::depth32Float:
      return "Depth32Float";
  }
  return "?";
}

// Each of the three formats takes four bytes per pixel (four 8-bit channels or one 32-bit float),
// so the argument is not inspected; a format of another size would need a switch here.
uint32_t bytesPerPixel(PixelFormat) { return 4; }

// Depth32Float is the only depth format, so every other texture counts as color; this choice feeds
// the view, the subresource layout query and the barriers.
VkImageAspectFlags Texture::aspect() const {
  return format_ == PixelFormat::depth32Float ? VK_IMAGE_ASPECT_DEPTH_BIT
                                              : VK_IMAGE_ASPECT_COLOR_BIT;
}

namespace {

// Records the move of `image`'s one level and layer from layout `from` to
// `to`: the accesses before it, by work of `sourceStage` on, are made
// visible to `destinationAccess` by all later work.
void transition(VkCommandBuffer commands, VkImage image, VkImageAspectFlags aspect,
                VkImageLayout from, VkImageLayout to, VkAccessFlags sourceAccess,
                VkAccessFlags destinationAccess,
                VkPipelineStageFlags sourceStage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT) {
  auto barrier = vkInfo<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
  barrier.srcAccessMask = sourceAccess;
  barrier.dstAccessMask = destinationAccess;
  barrier.oldLayout = from;
  barrier.newLayout = to;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = {aspect, 0, 1, 0, 1};
  vkCmdPipelineBarrier(commands, sourceStage, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &barrier);
}

}  // namespace

Result<std::shared_ptr<Texture>> Device::newTexture(const TextureDescriptor& d) {
  // Rejected before any Vulkan call, so a zero extent never reaches the format query or
  // vkCreateImage.
  if (d.width == 0 || d.height == 0) return Error{"a texture needs at least one pixel"};
  bool depth = d.pixelFormat == PixelFormat::depth32Float;
  bool shared = d.storageMode == StorageMode::shared;
  // Built with new because Texture's constructor is private to its friends, which std::make_shared
  // cannot reach.
  std::shared_ptr<Texture> texture(new Texture());
  texture->format_ = d.pixelFormat;
  texture->width_ = d.width;
  texture->height_ = d.height;
  texture->usage_ = d.usage;
  texture->mode_ = d.storageMode;

  auto info = vkInfo<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = vkFormat(d.pixelFormat);
  info.extent = {d.width, d.height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  // Shared textures are linear so the host can address a pixel through the offset and row pitch
  // read below; private ones use the device's own tiling.
  info.tiling = shared ? VK_IMAGE_TILING_LINEAR : VK_IMAGE_TILING_OPTIMAL;
  // Transfer use is always requested so a blit encoder can copy into or out of any texture, which
  // is how private textures are filled and read.
  info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (d.usage & TextureUsage::shaderRead) info.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
  if (d.usage & TextureUsage::shaderWrite) info.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
  if (d.usage & TextureUsage::renderTarget)
    info.usage |=
        depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  // A linear image keeps what the host writes before the device first uses it.
  info.initialLayout = shared ? VK_IMAGE_LAYOUT_PREINITIALIZED : VK_IMAGE_LAYOUT_UNDEFINED;

  // Ask before creating: an image the format cannot serve is an error
  // result here, not undefined behaviour in the driver.
  VkImageFormatProperties supported{};
  // The query fails when format, tiling and usage together are unsupported, and an extent above
  // maxExtent fails as well. For a private 8x8 Depth32Float request the message reads "private
  // Depth32Float textures of 8x8 with this usage are not supported by " followed by the device's
  // name.
  if (vkGetPhysicalDeviceImageFormatProperties(physical_, info.format, info.imageType, info.tiling,
                                               info.usage, 0, &supported) != VK_SUCCESS ||
      d.width > supported.maxExtent.width || d.height > supported.maxExtent.height)
    return Error{std::string(shared ? "shared " : "private ") + formatName(d.pixelFormat) +
                 " textures of " + std::to_string(d.width) + "x" + std::to_string(d.height) +
                 " with this usage are not supported by " + name_};

  VkImage image = VK_NULL_HANDLE;
  if (VkResult r = vkCreateImage(device_, &info, nullptr, &image); r != VK_SUCCESS)
    return vulkanError("vkCreateImage", r);
  texture->image_ = OwnedImage(device_, image);

  VkMemoryRequirements requirements;
  vkGetImageMemoryRequirements(device_, image, &requirements);
  // Memory is picked by storage mode; a shared texture's memory is mapped just below, so it has to
  // be host-mappable.
  auto memory = allocate(requirements, d.storageMode);
  if (!memory) return Error{memory.error()};
  texture->memory_ = std::move(*memory);
  if (VkResult r = vkBindImageMemory(device_, image, texture->memory_.get(), 0); r != VK_SUCCESS)
    return vulkanError("vkBindImageMemory", r);
  if (shared) {
    if (VkResult r =
            vkMapMemory(device_, texture->memory_.get(), 0, VK_WHOLE_SIZE, 0, &texture->mapped_);
        r != VK_SUCCESS)
      return vulkanError("vkMapMemory", r);
    // Offset and rowPitch of level 0, layer 0 locate pixels in the mapping; rowPitch can exceed
    // width times four, so copies step by it rather than by the pixel width.
    VkImageSubresource subresource{texture->aspect(), 0, 0};
    vkGetImageSubresourceLayout(device_, image, &subresource, &texture->layout_);
  }

  auto viewInfo = vkInfo<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
  viewInfo.image = image;
  viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
  viewInfo.format = info.format;
  viewInfo.subresourceRange = {texture->aspect(), 0, 1, 0, 1};
  VkImageView view = VK_NULL_HANDLE;
  if (VkResult r = vkCreateImageView(device_, &viewInfo, nullptr, &view); r != VK_SUCCESS)
    return vulkanError("vkCreateImageView", r);
  texture->view_ = OwnedImageView(device_, view);
  // Holding the device keeps it alive as long as the texture.
  texture->device_ = shared_from_this();

  // Into the general layout ahead of any later work on the queue; nothing
  // waits for it, so textures can be made anywhere, completion handlers included.
  auto commandBuffer = internalQueue()->commandBuffer();
  if (!commandBuffer) return Error{commandBuffer.error()};
  auto& cb = **commandBuffer;
  // A shared image leaves the preinitialized layout with host writes at the host stage as the
  // source, so bytes written before use are kept. A private image starts undefined, so the barrier
  // waits on nothing, from the top of the pipe.
  cb.encodeLayerWork([&](VkCommandBuffer commands) {
    transition(commands, image, texture->aspect(), info.initialLayout, VK_IMAGE_LAYOUT_GENERAL,
               shared ? VK_ACCESS_HOST_WRITE_BIT : 0,
               VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
               shared ? VK_PIPELINE_STAGE_HOST_BIT : VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
  });
  cb.retain(texture);
  cb.commit();
  if (cb.status() == CommandBuffer::Status::error) return Error{cb.error()};
  return texture;
}

void Texture::enterGeneralLayout(VkCommandBuffer commands) {
  // Only a drawable's image needs this, and only once until enterPresentLayout clears the flag;
  // owned textures were moved at creation.
  if (!isDrawable() || inGeneralLayout_) return;
  // The image comes back from the presentation engine holding nothing of use.
  transition(commands, borrowed_, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
             VK_IMAGE_LAYOUT_GENERAL, 0, VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT);
  inGeneralLayout_ = true;
}

void Texture::enterPresentLayout(VkCommandBuffer commands) {
  if (!isDrawable()) return;
  // An image that no render pass laid out still comes from the undefined layout; its writes are
  // made available before presentation.
  transition(commands, borrowed_, VK_IMAGE_ASPECT_COLOR_BIT,
             inGeneralLayout_ ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_UNDEFINED,
             VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_ACCESS_MEMORY_WRITE_BIT, 0);
  // Cleared so that the next use of this image records the move into the general layout again.
  inGeneralLayout_ = false;
}

std::optional<std::string> Texture::regionFault(Region r, size_t bytesPerRow) const {
  // Written as subtractions so x + width cannot wrap in 32 bits. For a 100-wide texture, x 90 with
  // width 20 fails as 20 > 10, and x 4294967295 fails on x > width_. An empty region at the far
  // edge passes.
  if (r.x > width_ || r.width > width_ - r.x || r.y > height_ || r.height > height_ - r.y)
    return "the region lies outside the " + std::to_string(width_) + "x" + std::to_string(height_) +
           " texture";
  // Each caller row must hold the region's row: a region 10 pixels wide needs bytesPerRow of at
  // least 40.
  if (bytesPerRow < size_t{r.width} * bytesPerPixel(format_))
    return "bytesPerRow is shorter than a row of the region";
  return std::nullopt;
}

Result<Done> Texture::getBytes(void* out, size_t bytesPerRow, Region r) const {
  if (mode_ != StorageMode::shared)
    return Error{"a private texture is read back by copying it to a buffer with a blit encoder"};
  if (auto fault = regionFault(r, bytesPerRow)) return Error{*fault};
  size_t rowBytes = size_t{r.width} * bytesPerPixel(format_);
  // The region's first pixel is offset, plus y rows of rowPitch, plus x pixels: for x 2, y 3 and
  // rowPitch 256 that is offset + 776.
  const auto* from = static_cast<const unsigned char*>(mapped_) + layout_.offset +
                     r.y * layout_.rowPitch + size_t{r.x} * bytesPerPixel(format_);
  auto* to = static_cast<unsigned char*>(out);
  // Rows are copied one at a time because the two sides space them differently; out must hold
  // (height - 1) x bytesPerRow + rowBytes bytes.
  for (uint32_t row = 0; row < r.height; ++row)
    std::memcpy(to + row * bytesPerRow, from + row * layout_.rowPitch, rowBytes);
  return Done{};
}

Result<Done> Texture::replaceRegion(Region r, const void* bytes, size_t bytesPerRow) {
  if (mode_ != StorageMode::shared)
    return Error{"a private texture is filled by copying from a buffer with a blit encoder"};
  if (auto fault = regionFault(r, bytesPerRow)) return Error{*fault};
  size_t rowBytes = size_t{r.width} * bytesPerPixel(format_);
  auto* to = static_cast<unsigned char*>(mapped_) + layout_.offset + r.y * layout_.rowPitch +
             size_t{r.x} * bytesPerPixel(format_);
  const auto* from = static_cast<const unsigned char*>(bytes);
  // Each row takes rowBytes from bytes and lands rowPitch apart; pixels outside the region keep
  // their values.
  for (uint32_t row = 0; row < r.height; ++row)
    std::memcpy(to + row * layout_.rowPitch, from + row * bytesPerRow, rowBytes);
  return Done{};
}

Result<std::shared_ptr<SamplerState>> Device::newSamplerState(const SamplerDescriptor& d) {
  auto filter = [](SamplerFilter f) {
    return f == SamplerFilter::linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  };
  auto info = vkInfo<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
  info.magFilter = filter(d.magFilter);
  info.minFilter = filter(d.minFilter);
  info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  // Sampling as from a texture without mipmaps.
  info.maxLod = 0.25f;
  VkSampler sampler = VK_NULL_HANDLE;
  if (VkResult r = vkCreateSampler(device_, &info, nullptr, &sampler); r != VK_SUCCESS)
    return vulkanError("vkCreateSampler", r);
  std::shared_ptr<SamplerState> made(new SamplerState());
  made->sampler_ = OwnedSampler(device_, sampler);
  made->device_ = shared_from_this();
  return made;
}

}  // namespace ostvale::gpu
