/*
 * Records a pass's buffers, inline bytes, textures and samplers by argument index and turns them
 * into Vulkan state when work is encoded. The set methods only check and store, mark the table
 * changed and have the command buffer retain each object; faults go to the command buffer's fail
 * rather than being returned. apply is the point of use: it rebinds descriptors when something
 * changed or a different pipeline layout is in use, then packs VALUE arguments and the grid size
 * into one push-constant block. bindDescriptors fills a descriptor set from the layout's bindings
 * and checks that each one the shader declares was set.
 */
#include <cstring>
#include <string>

#include "gpu/buffer.h"
#include "gpu/command.h"
#include "gpu/encoder.h"

namespace ostvale::gpu {
namespace {

std::string indexText(uint32_t index) { return "argument index " + std::to_string(index); }

}  // namespace

void ArgumentTable::setBuffer(CommandBuffer& owner, const std::shared_ptr<Buffer>& buffer,
                              uint64_t offset, uint32_t index) {
  // The offset must lie inside the buffer, so the reach computed in bindDescriptors is at least
  // one byte; whether it fits the shader's descriptors is only checked there.
  if (!buffer || index >= kArgumentIndexCount || offset >= buffer->length())
    return owner.fail(indexText(index) + ": no buffer, or the index or offset is out of range");
  buffers_[index] = {buffer, offset};
  changed_ = true;
  owner.retain(buffer);
}

void ArgumentTable::setBytes(CommandBuffer& owner, const void* bytes, size_t length,
                             uint32_t index) {
  if (index >= kArgumentIndexCount || length == 0 || length > kMaxInlineBytes)
    return owner.fail(indexText(index) + ": " + std::to_string(length) +
                      " inline bytes are out of range (1 to 4096)");
  const auto* from = static_cast<const unsigned char*>(bytes);
  // The bytes are copied here, so the caller's memory may change or go once setBytes returns.
  bytes_[index] = std::vector<unsigned char>(from, from + length);
  // Dropping the earlier upload makes bindDescriptors place the new bytes afresh instead of
  // reusing the old copy.
  uploaded_[index].reset();
  changed_ = true;
}

void ArgumentTable::setTexture(CommandBuffer& owner, const std::shared_ptr<Texture>& texture,
                               uint32_t index) {
  if (!texture || index >= kTextureIndexCount)
    return owner.fail("texture index " + std::to_string(index) +
                      " is out of range or the texture is missing");
  textures_[index] = texture;
  changed_ = true;
  owner.retain(texture);
}

void ArgumentTable::setSampler(CommandBuffer& owner, const std::shared_ptr<SamplerState>& sampler,
                               uint32_t index) {
  if (!sampler || index >= kSamplerIndexCount)
    return owner.fail("sampler index " + std::to_string(index) +
                      " is out of range or the sampler is missing");
  samplers_[index] = sampler;
  changed_ = true;
  owner.retain(sampler);
}

bool ArgumentTable::apply(CommandBuffer& owner, VkPipelineBindPoint point,
                          const PipelineLayout& layout, Size grid) {
  // Descriptors stay bound across dispatches only while nothing was set and the same layout object
  // is bound; bound_ compares addresses, so another layout object forces a rebind.
  if ((changed_ || bound_ != &layout) && !bindDescriptors(owner, point, layout)) return false;

  std::array<unsigned char, kPushBlockBytes> block{};
  for (const PushMember& member : layout.pushMembers) {
    // Members at or past kGridOffset are the layer's grid, written below, not a caller argument; a
    // member at offset 16 is index 16 / 8 = 2.
    if (member.offset >= kGridOffset) continue;
    uint32_t index = member.offset / kValueSlotBytes;
    const auto& bytes = bytes_[index];
    if (!bytes) {
      owner.fail(indexText(index) + " (a VALUE) was not set");
      return false;
    }
    // A VALUE slot is 8 bytes wide, so longer bytes would spill into the next slot.
    if (bytes->size() > kValueSlotBytes) {
      owner.fail(indexText(index) + ": " + std::to_string(bytes->size()) +
                 " bytes do not fit its 8-byte VALUE slot (declare larger records as BYTES)");
      return false;
    }
    std::memcpy(block.data() + member.offset, bytes->data(), bytes->size());
  }
  const uint32_t threads[3] = {grid.width, grid.height, grid.depth};
  // The grid goes at byte 112 as three 32-bit words, ending at byte 124 inside the 128-byte block.
  std::memcpy(block.data() + kGridOffset, threads, sizeof(threads));
  // The whole block is pushed each time; bytes no member covers stay zero.
  vkCmdPushConstants(owner.recorder().commands(), layout.layout.get(), layout.stages, 0,
                     kPushBlockBytes, block.data());
  return true;
}

bool ArgumentTable::bindDescriptors(CommandBuffer& owner, VkPipelineBindPoint point,
                                    const PipelineLayout& layout) {
  Device& device = owner.device();
  const VkPhysicalDeviceLimits& limits = device.limits();
  auto fail = [&](std::string reason) {
    owner.fail(std::move(reason));
    return false;
  };
  // Descriptor writes point into these, so they are sized before filling.
  size_t bufferInfos = 0;
  // Summing every binding's count, textures and samplers included, gives an upper bound on buffer
  // infos, so the push_backs below never reallocate and the stored pointers stay valid.
  for (const ShaderBinding& b : layout.bindings) bufferInfos += b.count;
  std::vector<VkDescriptorBufferInfo> buffers;
  buffers.reserve(bufferInfos);
  std::vector<VkDescriptorImageInfo> images;
  // Each texture or sampler binding takes one image info, so the number of bindings bounds it.
  images.reserve(layout.bindings.size());
  std::vector<VkWriteDescriptorSet> writes;

  // A set is taken from the recorder on each rebind; if none is available, binding stops before
  // any write.
  auto set = owner.recorder().descriptorSet(layout.setLayout.get());
  if (!set) return fail(set.error());
  for (const ShaderBinding& b : layout.bindings) {
    auto write = vkInfo<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    write.dstSet = *set;
    write.dstBinding = b.binding;
    write.descriptorCount = b.count;
    switch (b.kind) {
      case BindingKind::storageBuffer: {
        const BoundBuffer& bound = buffers_[b.binding];
        if (!bound.buffer) return fail(indexText(b.binding) + " (a buffer) was not set");
        if (bound.offset % limits.minStorageBufferOffsetAlignment != 0)
          return fail(indexText(b.binding) + ": offset " + std::to_string(bound.offset) +
                      " is not a multiple of " +
                      std::to_string(limits.minStorageBufferOffsetAlignment));
        // Reach is the bytes from the offset to the buffer's end; setBuffer required the offset to
        // be below the length.
        uint64_t reach = bound.buffer->length() - bound.offset;
        // A BUFFER uses one descriptor over the device's full storage range; a LARGE_BUFFER is
        // split into the device's window size. A reach of 300 with windows of 128 needs (300 +
        // 127) / 128 = 3 windows.
        uint64_t window = b.count == 1 ? limits.maxStorageBufferRange : device.windowBytes();
        uint64_t windows = (reach + window - 1) / window;
        if (windows > b.count)
          return fail(indexText(b.binding) + ": the buffer reaches " + std::to_string(reach) +
                      " bytes past its offset, more than the shader's " +
                      (b.count == 1 ? "BUFFER reaches on this device (declare it LARGE_BUFFER)"
                                    : "LARGE_BUFFER windows reach"));
        // Consecutive windows; unused slots repeat the last one, so every
        // descriptor the shader could index is valid.
        write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        write.pBufferInfo = buffers.data() + buffers.size();
        for (uint32_t w = 0; w < b.count; ++w) {
          // With a count of 4 and 3 windows, slots 0 to 2 start at 0, 128 and 256, and slot 3
          // repeats 256; that last range is 300 - 256 = 44 bytes.
          uint64_t first = std::min<uint64_t>(w, windows - 1) * window;
          buffers.push_back({bound.buffer->vk(), bound.offset + first,
                             std::min<uint64_t>(window, reach - first)});
        }
        break;
      }
      case BindingKind::uniformBlock: {
        const auto& bytes = bytes_[b.binding];
        if (!bytes) return fail(indexText(b.binding) + " (BYTES) was not set");
        // Extra bytes are allowed and uploaded in full; only fewer bytes than the shader reads is
        // a fault.
        if (bytes->size() < b.bytes)
          return fail(indexText(b.binding) + " carries " + std::to_string(bytes->size()) +
                      " bytes; the shader reads " + std::to_string(b.bytes));
        auto& uploaded = uploaded_[b.binding];
        // The upload is made once after each setBytes and reused while the bytes are unchanged,
        // aligned as uniform buffer offsets require.
        if (!uploaded) {
          auto placed =
              owner.recorder().upload(bytes->size(), limits.minUniformBufferOffsetAlignment);
          if (!placed) return fail(placed.error());
          std::memcpy(placed->bytes, bytes->data(), bytes->size());
          uploaded = *placed;
        }
        write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        write.pBufferInfo = buffers.data() + buffers.size();
        buffers.push_back({uploaded->buffer, uploaded->offset, bytes->size()});
        break;
      }
      case BindingKind::sampledTexture:
      case BindingKind::storageTexture: {
        bool writes = b.kind == BindingKind::storageTexture;
        // Texture bindings start at 16, so binding 18 is texture index 2.
        uint32_t index = b.binding - kTextureBinding;
        const auto& texture = textures_[index];
        uint32_t needed = writes ? TextureUsage::shaderWrite : TextureUsage::shaderRead;
        // A storage texture needs shaderWrite usage and a sampled one needs shaderRead.
        if (!texture || !(texture->usage() & needed))
          return fail("texture index " + std::to_string(index) +
                      (texture ? " lacks the usage shader " : " was not set; the shader ") +
                      (writes ? "write" : "read"));
        write.descriptorType =
            writes ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE : VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        write.pImageInfo = images.data() + images.size();
        // The view is bound in the general layout, the same one the blit copies and render
        // attachments use.
        images.push_back({VK_NULL_HANDLE, texture->view(), VK_IMAGE_LAYOUT_GENERAL});
        break;
      }
      case BindingKind::sampler: {
        uint32_t index = b.binding - kSamplerBinding;
        if (!samplers_[index])
          return fail("sampler index " + std::to_string(index) + " was not set");
        write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
        write.pImageInfo = images.data() + images.size();
        images.push_back({samplers_[index]->vk(), VK_NULL_HANDLE, {}});
        break;
      }
    }
    writes.push_back(write);
  }
  // The set is updated on the host first, then bound into the recorded commands.
  if (!writes.empty())
    vkUpdateDescriptorSets(device.vk(), static_cast<uint32_t>(writes.size()), writes.data(), 0,
                           nullptr);
  vkCmdBindDescriptorSets(owner.recorder().commands(), point, layout.layout.get(), 0, 1, &*set, 0,
                          nullptr);
  // Only reached when every binding succeeded, so after a failed bind changed_ stays set and the
  // next apply tries again.
  bound_ = &layout;
  changed_ = false;
  return true;
}

}  // namespace ostvale::gpu
