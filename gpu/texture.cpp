#include "gpu/texture.h"

#include <cstring>
#include <string>

#include "gpu/buffer.h"

namespace ostvale::gpu {
namespace {

Error failed(const char* call, VkResult result) {
  return Error{std::string(call) + " failed (" + resultName(result) + ")"};
}

VkImageAspectFlags aspectOf(PixelFormat format) {
  return format == PixelFormat::depth32Float ? VK_IMAGE_ASPECT_DEPTH_BIT
                                             : VK_IMAGE_ASPECT_COLOR_BIT;
}

}  // namespace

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

uint32_t bytesPerPixel(PixelFormat) { return 4; }

Result<std::shared_ptr<Texture>> Device::newTexture(const TextureDescriptor& d) {
  if (d.width == 0 || d.height == 0) return Error{"a texture needs at least one pixel"};
  bool depth = d.pixelFormat == PixelFormat::depth32Float;
  std::shared_ptr<Texture> texture(new Texture());
  texture->format_ = d.pixelFormat;
  texture->width_ = d.width;
  texture->height_ = d.height;
  texture->usage_ = d.usage;

  auto info = vkInfo<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = vkFormat(d.pixelFormat);
  info.extent = {d.width, d.height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (d.usage & TextureUsage::shaderRead) info.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
  if (d.usage & TextureUsage::shaderWrite) info.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
  if (d.usage & TextureUsage::renderTarget)
    info.usage |=
        depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkImage image = VK_NULL_HANDLE;
  if (VkResult r = vkCreateImage(device_, &info, nullptr, &image); r != VK_SUCCESS)
    return failed("vkCreateImage", r);
  texture->image_ = OwnedImage(device_, image);

  VkMemoryRequirements requirements;
  vkGetImageMemoryRequirements(device_, image, &requirements);
  auto memory = allocate(requirements, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false);
  if (!memory) return Error{memory.error()};
  texture->memory_ = std::move(*memory);
  if (VkResult r = vkBindImageMemory(device_, image, texture->memory_.get(), 0); r != VK_SUCCESS)
    return failed("vkBindImageMemory", r);

  auto viewInfo = vkInfo<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
  viewInfo.image = image;
  viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
  viewInfo.format = info.format;
  viewInfo.subresourceRange = {aspectOf(d.pixelFormat), 0, 1, 0, 1};
  VkImageView view = VK_NULL_HANDLE;
  if (VkResult r = vkCreateImageView(device_, &viewInfo, nullptr, &view); r != VK_SUCCESS)
    return failed("vkCreateImageView", r);
  texture->view_ = OwnedImageView(device_, view);

  auto moved = submitAndWait([&](VkCommandBuffer commands) {
    auto barrier = vkInfo<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = viewInfo.subresourceRange;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                         VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr, 1,
                         &barrier);
  });
  if (!moved) return Error{moved.error()};
  texture->device_ = shared_from_this();
  return texture;
}

Result<Done> Texture::getBytes(void* out, size_t bytesPerRow, uint32_t x, uint32_t y, uint32_t w,
                               uint32_t h) const {
  if (w == 0 || h == 0) return Done{};
  if (x > width_ || w > width_ - x || y > height_ || h > height_ - y)
    return Error{"the region lies outside the texture"};
  size_t rowBytes = size_t{w} * bytesPerPixel(format_);
  if (bytesPerRow < rowBytes) return Error{"bytesPerRow is shorter than a row of the region"};
  auto staging = device_->newBuffer(rowBytes * h, StorageMode::shared);
  if (!staging) return Error{staging.error()};
  VkBuffer target = (*staging)->vk();
  auto copied = device_->submitAndWait([&](VkCommandBuffer commands) {
    VkBufferImageCopy region{};
    region.imageSubresource = {aspectOf(format_), 0, 0, 1};
    region.imageOffset = {static_cast<int32_t>(x), static_cast<int32_t>(y), 0};
    region.imageExtent = {w, h, 1};
    vkCmdCopyImageToBuffer(commands, image_.get(), VK_IMAGE_LAYOUT_GENERAL, target, 1, &region);
  });
  if (!copied) return copied;
  const auto* from = static_cast<const unsigned char*>((*staging)->contents());
  auto* to = static_cast<unsigned char*>(out);
  for (uint32_t row = 0; row < h; ++row)
    std::memcpy(to + row * bytesPerRow, from + row * rowBytes, rowBytes);
  return Done{};
}

Result<std::shared_ptr<Sampler>> Device::newLinearSampler() {
  auto info = vkInfo<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
  info.magFilter = VK_FILTER_LINEAR;
  info.minFilter = VK_FILTER_LINEAR;
  info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  info.maxLod = 0.25f;
  VkSampler sampler = VK_NULL_HANDLE;
  if (VkResult r = vkCreateSampler(device_, &info, nullptr, &sampler); r != VK_SUCCESS)
    return failed("vkCreateSampler", r);
  std::shared_ptr<Sampler> made(new Sampler());
  made->sampler_ = OwnedSampler(device_, sampler);
  made->device_ = shared_from_this();
  return made;
}

}  // namespace ostvale::gpu
