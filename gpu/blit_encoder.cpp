/*
 * Records copies and fills into the owning command buffer for a blit encoder. Each operation
 * checks its arguments and reports a fault through the owner's fail, skips empty work, then gets
 * the command buffer from next, which puts a full barrier before the command so it sees all
 * earlier work; only then are the objects retained and the Vulkan command recorded. An encoder
 * with no owner, as handed out when opening failed, ignores every call, and endEncoding lets the
 * owner open another encoder.
 */
#include <string>

#include "gpu/buffer.h"
#include "gpu/command.h"
#include "gpu/encoder.h"

namespace ostvale::gpu {
namespace {

bool inside(uint64_t offset, uint64_t size, uint64_t length) {
  // Checking offset <= length first lets size be compared with length - offset, so offset + size
  // is never formed and cannot overflow; offset 10, size 0 and length 10 pass.
  return offset <= length && size <= length - offset;
}

}  // namespace

VkCommandBuffer BlitCommandEncoder::next() {
  if (!owner_) return VK_NULL_HANDLE;
  if (ended_) {
    owner_->fail("blit on an ended encoder");
    return VK_NULL_HANDLE;
  }
  // A command buffer that has already failed or been committed records nothing more, and the
  // caller returns without a further fault.
  if (!owner_->recording()) return VK_NULL_HANDLE;
  VkCommandBuffer commands = owner_->recorder().commands();
  fullBarrier(commands);
  return commands;
}

void BlitCommandEncoder::copyFromBuffer(const std::shared_ptr<Buffer>& source,
                                        uint64_t sourceOffset,
                                        const std::shared_ptr<Buffer>& destination,
                                        uint64_t destinationOffset, uint64_t size) {
  if (!owner_) return;
  if (!source || !destination || !inside(sourceOffset, size, source->length()) ||
      !inside(destinationOffset, size, destination->length()))
    return owner_->fail("buffer copy: a buffer is missing or the range lies outside it");
  // Arguments are checked before the zero-size return, so an empty copy with a bad offset still
  // fails.
  if (size == 0) return;
  VkCommandBuffer commands = next();
  if (!commands) return;
  owner_->retain(source);
  owner_->retain(destination);
  VkBufferCopy region{sourceOffset, destinationOffset, size};
  vkCmdCopyBuffer(commands, source->vk(), destination->vk(), 1, &region);
}

namespace {

// Why a buffer cannot hold the rows of `region`; empty when it can.
std::string rowsFault(const Texture& texture, Region region, const Buffer& buffer, uint64_t offset,
                      size_t bytesPerRow) {
  if (auto fault = texture.regionFault(region, bytesPerRow)) return *fault;
  uint32_t pixel = bytesPerPixel(texture.pixelFormat());
  if (offset % pixel != 0 || bytesPerRow % pixel != 0)
    return "the buffer offset and bytesPerRow must be multiples of the pixel size";
  // The last row needs only its pixels, not a full row pitch: height 3, width 4, 4-byte pixels and
  // bytesPerRow 64 need 64 * 2 + 16 = 144 bytes.
  uint64_t needed = region.height == 0 ? 0
                                       : uint64_t{bytesPerRow} * (region.height - 1) +
                                             uint64_t{region.width} * pixel;
  if (!inside(offset, needed, buffer.length())) return "the rows lie outside the buffer";
  return "";
}

VkBufferImageCopy imageCopy(const Texture& texture, Region region, uint64_t offset,
                            size_t bytesPerRow) {
  VkBufferImageCopy copy{};
  copy.bufferOffset = offset;
  // Vulkan takes the row length in pixels, so bytesPerRow 64 with 4-byte pixels becomes 16;
  // rowsFault already required a whole multiple.
  copy.bufferRowLength = static_cast<uint32_t>(bytesPerRow / bytesPerPixel(texture.pixelFormat()));
  copy.imageSubresource = {texture.aspect(), 0, 0, 1};
  copy.imageOffset = {static_cast<int32_t>(region.x), static_cast<int32_t>(region.y), 0};
  copy.imageExtent = {region.width, region.height, 1};
  return copy;
}

}  // namespace

void BlitCommandEncoder::copyFromBuffer(const std::shared_ptr<Buffer>& source,
                                        uint64_t sourceOffset, size_t sourceBytesPerRow,
                                        const std::shared_ptr<Texture>& destination,
                                        Region region) {
  copyRows(source, sourceOffset, sourceBytesPerRow, destination, region, true);
}

void BlitCommandEncoder::copyFromTexture(const std::shared_ptr<Texture>& source, Region region,
                                         const std::shared_ptr<Buffer>& destination,
                                         uint64_t destinationOffset,
                                         size_t destinationBytesPerRow) {
  // Both directions share the checks in copyRows, which takes the buffer first whichever way the
  // bytes go.
  copyRows(destination, destinationOffset, destinationBytesPerRow, source, region, false);
}

void BlitCommandEncoder::copyRows(const std::shared_ptr<Buffer>& buffer, uint64_t offset,
                                  size_t bytesPerRow, const std::shared_ptr<Texture>& texture,
                                  Region region, bool toTexture) {
  if (!owner_) return;
  const char* what = toTexture ? "buffer to texture copy: " : "texture to buffer copy: ";
  if (!buffer || !texture) return owner_->fail(std::string(what) + "an object is missing");
  if (auto fault = rowsFault(*texture, region, *buffer, offset, bytesPerRow); !fault.empty())
    return owner_->fail(what + fault);
  if (region.width == 0 || region.height == 0) return;
  VkCommandBuffer commands = next();
  if (!commands) return;
  owner_->retain(buffer);
  owner_->retain(texture);
  VkBufferImageCopy copy = imageCopy(*texture, region, offset, bytesPerRow);
  if (toTexture)
    vkCmdCopyBufferToImage(commands, buffer->vk(), texture->vk(), VK_IMAGE_LAYOUT_GENERAL, 1,
                           &copy);
  else
    vkCmdCopyImageToBuffer(commands, texture->vk(), VK_IMAGE_LAYOUT_GENERAL, buffer->vk(), 1,
                           &copy);
}

void BlitCommandEncoder::fillBuffer(const std::shared_ptr<Buffer>& buffer, uint64_t offset,
                                    uint64_t length, uint8_t value) {
  // Multiplying by 0x01010101 repeats the byte in all four bytes of the word: 0xAB becomes
  // 0xABABABAB.
  fillWords(buffer, offset, length, 0x01010101u * value);
}

void BlitCommandEncoder::fillWords(const std::shared_ptr<Buffer>& buffer, uint64_t offset,
                                   uint64_t length, uint32_t word) {
  if (!owner_) return;
  // vkCmdFillBuffer works in whole words, hence the offset and length must be multiples of 4.
  if (!buffer || !inside(offset, length, buffer->length()) || offset % 4 != 0 || length % 4 != 0)
    return owner_->fail(
        "buffer fill: the buffer is missing, or the range lies outside it or is not in whole "
        "4-byte words");
  if (length == 0) return;
  VkCommandBuffer commands = next();
  if (!commands) return;
  owner_->retain(buffer);
  vkCmdFillBuffer(commands, buffer->vk(), offset, length, word);
}

void BlitCommandEncoder::endEncoding() {
  if (!owner_ || ended_) return;
  ended_ = true;
  // Clearing encoding_ lets the owner open its next encoder; a second call does nothing.
  owner_->encoding_ = false;
}

}  // namespace ostvale::gpu
