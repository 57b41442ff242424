/*
 * Records compute dispatches and dynamic-rendering draws into a CommandBuffer. Setters check the
 * index and the resource, report problems by failing the owning command buffer rather than
 * returning them, and retain each resource with it. Buffers become 64-bit device addresses in a
 * push-constant block; textures and samplers are held and pushed as descriptors. apply() sends
 * both at each dispatch or draw, so a setter affects only work recorded after it.
 */
#include <cstring>
#include <string>
#include <vector>

#include "gpu/buffer.h"
#include "gpu/command.h"
#include "gpu/pipeline.h"
#include "gpu/texture.h"

namespace ostvale::gpu {

void ArgumentTable::setBuffer(CommandBuffer& owner, const std::shared_ptr<Buffer>& buffer,
                              uint64_t offset, uint32_t index) {
  // The offset may equal the length but not exceed it; the index must name one of the block's
  // slots.
  if (!buffer || index >= kArgumentIndexCount || offset > buffer->length()) {
    owner.fail("buffer index " + std::to_string(index) +
               " is out of range or the buffer is missing");
    return;
  }
  // Slot `index` starts at byte index * kArgumentSlotBytes and holds the buffer's device address
  // plus the offset.
  uint64_t address = buffer->gpuAddress() + offset;
  std::memcpy(block_.data() + index * kArgumentSlotBytes, &address, sizeof(address));
  // Only a raw address is recorded, so the command buffer retains the buffer itself.
  owner.retain(buffer);
}

void ArgumentTable::setBytes(CommandBuffer& owner, const void* bytes, size_t length,
                             uint32_t index) {
  size_t at = size_t{index} * kArgumentSlotBytes;
  // Inline bytes may run across the following slots but must end before the grid-size word at
  // kThreadsPerGridOffset; comparing length with the room left, rather than at + length with the
  // limit, keeps a huge length from wrapping.
  if (index >= kArgumentIndexCount || length > kThreadsPerGridOffset - at) {
    owner.fail(std::to_string(length) + " inline bytes at index " + std::to_string(index) +
               " do not fit the argument block");
    return;
  }
  std::memcpy(block_.data() + at, bytes, length);
}

void ArgumentTable::setTexture(CommandBuffer& owner, const std::shared_ptr<Texture>& texture,
                               uint32_t index) {
  // apply binds a texture only as a sampled or storage image, so it needs one of those usages.
  if (!texture || index >= kTextureIndexCount ||
      !(texture->usage() & (TextureUsage::shaderRead | TextureUsage::shaderWrite))) {
    owner.fail("texture index " + std::to_string(index) +
               " is out of range or the texture is not for shaders");
    return;
  }
  // Replaces any earlier texture at this index; the command buffer still holds the old one.
  textures_[index] = texture;
  owner.retain(texture);
}

void ArgumentTable::setSampler(CommandBuffer& owner, const std::shared_ptr<Sampler>& sampler,
                               uint32_t index) {
  if (!sampler || index >= kSamplerIndexCount) {
    owner.fail("sampler index " + std::to_string(index) +
               " is out of range or the sampler is missing");
    return;
  }
  samplers_[index] = sampler;
  owner.retain(sampler);
}

void ArgumentTable::apply(VkCommandBuffer commands, const Device& device, VkPipelineBindPoint point,
                          VkPipelineLayout layout, VkShaderStageFlags stages,
                          uint32_t threadsPerGrid) const {
  // A copy, because apply is const and the grid size belongs to this call alone.
  auto block = block_;
  std::memcpy(block.data() + kThreadsPerGridOffset, &threadsPerGrid, sizeof(threadsPerGrid));
  vkCmdPushConstants(commands, layout, stages, 0, kArgumentBlockBytes, block.data());

  std::vector<VkDescriptorImageInfo> images;
  // Sized for the most writes possible, two per texture and one per sampler, so push_back never
  // reallocates and the pImageInfo pointers stay valid.
  images.reserve(2 * kTextureIndexCount + kSamplerIndexCount);  // writes point into it
  std::vector<VkWriteDescriptorSet> writes;
  auto write = [&](uint32_t binding, VkDescriptorType type, VkDescriptorImageInfo info) {
    images.push_back(info);
    auto w = vkInfo<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    w.dstBinding = binding;
    w.descriptorCount = 1;
    w.descriptorType = type;
    w.pImageInfo = &images.back();
    writes.push_back(w);
  };
  for (uint32_t i = 0; i < kTextureIndexCount; ++i) {
    const auto& texture = textures_[i];
    if (!texture) continue;
    VkDescriptorImageInfo info{VK_NULL_HANDLE, texture->view(), VK_IMAGE_LAYOUT_GENERAL};
    if (texture->usage() & TextureUsage::shaderRead)
      write(i, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, info);
    if (texture->usage() & TextureUsage::shaderWrite)
      write(kStorageTextureBinding + i, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, info);
  }
  for (uint32_t i = 0; i < kSamplerIndexCount; ++i) {
    if (!samplers_[i]) continue;
    write(kSamplerBinding + i, VK_DESCRIPTOR_TYPE_SAMPLER,
          {samplers_[i]->vk(), VK_NULL_HANDLE, {}});
  }
  if (writes.empty()) return;
  // Pushed straight into the command buffer as set 0 through the device's push-descriptor entry
  // point, with no descriptor pool.
  device.pushDescriptorSet()(commands, point, layout, 0, static_cast<uint32_t>(writes.size()),
                             writes.data());
}

// Compute.

void ComputeCommandEncoder::setComputePipelineState(
    const std::shared_ptr<ComputePipeline>& pipeline) {
  if (!pipeline) return owner_->fail("no compute pipeline");
  pipeline_ = pipeline;
  owner_->retain(pipeline);
}

void ComputeCommandEncoder::setBuffer(const std::shared_ptr<Buffer>& buffer, uint64_t offset,
                                      uint32_t index) {
  arguments_.setBuffer(*owner_, buffer, offset, index);
}

void ComputeCommandEncoder::setBytes(const void* bytes, size_t length, uint32_t index) {
  arguments_.setBytes(*owner_, bytes, length, index);
}

void ComputeCommandEncoder::setTexture(const std::shared_ptr<Texture>& texture, uint32_t index) {
  arguments_.setTexture(*owner_, texture, index);
}

void ComputeCommandEncoder::setSamplerState(const std::shared_ptr<Sampler>& sampler,
                                            uint32_t index) {
  arguments_.setSampler(*owner_, sampler, index);
}

void ComputeCommandEncoder::dispatchThreads(uint64_t threads, uint32_t threadsPerGroup) {
  if (threadsPerGroup == 0) return owner_->fail("threadgroups of 0 threads");
  // Rounds the groups up while the grid size stays exact: 1000 threads in groups of 256 give 4
  // groups, and the shader receives 1000.
  dispatch((threads + threadsPerGroup - 1) / threadsPerGroup, threadsPerGroup, threads);
}

void ComputeCommandEncoder::dispatchThreadgroups(uint64_t groups, uint32_t threadsPerGroup) {
  dispatch(groups, threadsPerGroup, groups * threadsPerGroup);
}

void ComputeCommandEncoder::dispatch(uint64_t groups, uint32_t width, uint64_t threads) {
  if (ended_ || !owner_->recordable()) return owner_->fail("dispatch on an ended encoder");
  if (!pipeline_) return owner_->fail("dispatch without a compute pipeline");
  // An empty grid records nothing, not even the barrier.
  if (groups == 0) return;
  const VkPhysicalDeviceLimits& limits = owner_->device().limits();
  // Grids too wide for one dimension fold into rows of kFoldWidth groups; the -1 keeps one row
  // index free for the remainder row.
  uint64_t maxGroups = uint64_t{kFoldWidth} * (limits.maxComputeWorkGroupCount[1] - 1);
  // The grid size is pushed as a 32-bit word, so larger grids are refused.
  if (threads > UINT32_MAX || groups > maxGroups)
    return owner_->fail("a grid of " + std::to_string(threads) +
                        " threads is beyond 32-bit indices");
  auto pipeline = pipeline_->forWidth(width);
  if (!pipeline) return owner_->fail(pipeline.error());

  VkCommandBuffer commands = owner_->vk();
  fullBarrier(commands);
  vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, *pipeline);
  arguments_.apply(commands, owner_->device(), VK_PIPELINE_BIND_POINT_COMPUTE,
                   owner_->device().computeLayout(), VK_SHADER_STAGE_COMPUTE_BIT,
                   static_cast<uint32_t>(threads));
  // A grid within the X limit is one dispatch; otherwise, for example, 2500 groups at a fold width
  // of 1000 become a 1000 by 2 dispatch plus a 500-group row at base y 2.
  if (groups <= limits.maxComputeWorkGroupCount[0]) {
    vkCmdDispatch(commands, static_cast<uint32_t>(groups), 1, 1);
    return;
  }
  // Whole rows of kFoldWidth groups, then the rest as one more row.
  auto rows = static_cast<uint32_t>(groups / kFoldWidth);
  auto rest = static_cast<uint32_t>(groups % kFoldWidth);
  vkCmdDispatch(commands, kFoldWidth, rows, 1);
  // The base offsets the remainder's group y to rows, so its numbering continues after the full
  // rows.
  if (rest > 0) vkCmdDispatchBase(commands, 0, rows, 0, rest, 1, 1);
}

void ComputeCommandEncoder::endEncoding() {
  if (ended_) return;
  ended_ = true;
  owner_->encoding_ = false;
}

// Render.

void RenderCommandEncoder::setRenderPipelineState(const std::shared_ptr<RenderPipeline>& pipeline) {
  // Outside a begun pass these calls do nothing; drawPrimitives is the one that reports the
  // failure.
  if (!began_) return;
  if (!pipeline) return owner_->fail("no render pipeline");
  if (pipeline->colorFormat() != colorFormat_ || pipeline->depthFormat().has_value() != hasDepth_)
    return owner_->fail("the pipeline's attachment formats differ from the render pass's");
  pipeline_ = pipeline;
  owner_->retain(pipeline);
  vkCmdBindPipeline(owner_->vk(), VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->vk());
}

void RenderCommandEncoder::setDepthStencilState(const DepthStencilState& state) {
  if (!began_) return;
  VkCompareOp compare = state.compare == CompareFunction::less        ? VK_COMPARE_OP_LESS
                        : state.compare == CompareFunction::lessEqual ? VK_COMPARE_OP_LESS_OR_EQUAL
                                                                      : VK_COMPARE_OP_ALWAYS;
  // Depth writes happen only while the test is enabled, so writing keeps the test on even when the
  // compare is always.
  bool test = compare != VK_COMPARE_OP_ALWAYS || state.writeEnabled;
  vkCmdSetDepthTestEnable(owner_->vk(), test ? VK_TRUE : VK_FALSE);
  vkCmdSetDepthWriteEnable(owner_->vk(), state.writeEnabled ? VK_TRUE : VK_FALSE);
  vkCmdSetDepthCompareOp(owner_->vk(), compare);
}

void RenderCommandEncoder::setVertexBuffer(const std::shared_ptr<Buffer>& buffer, uint64_t offset,
                                           uint32_t index) {
  arguments_.setBuffer(*owner_, buffer, offset, index);
}

void RenderCommandEncoder::setVertexBytes(const void* bytes, size_t length, uint32_t index) {
  arguments_.setBytes(*owner_, bytes, length, index);
}

void RenderCommandEncoder::setFragmentBuffer(const std::shared_ptr<Buffer>& buffer, uint64_t offset,
                                             uint32_t index) {
  // Vertex and fragment setters share one table, so a vertex and a fragment argument at one index
  // overwrite each other.
  arguments_.setBuffer(*owner_, buffer, offset, index);
}

void RenderCommandEncoder::setFragmentBytes(const void* bytes, size_t length, uint32_t index) {
  arguments_.setBytes(*owner_, bytes, length, index);
}

void RenderCommandEncoder::setFragmentTexture(const std::shared_ptr<Texture>& texture,
                                              uint32_t index) {
  arguments_.setTexture(*owner_, texture, index);
}

void RenderCommandEncoder::setFragmentSamplerState(const std::shared_ptr<Sampler>& sampler,
                                                   uint32_t index) {
  arguments_.setSampler(*owner_, sampler, index);
}

void RenderCommandEncoder::drawPrimitives(uint32_t vertexStart, uint32_t vertexCount,
                                          uint32_t instanceCount, uint32_t baseInstance) {
  if (!began_ || ended_) return owner_->fail("draw outside an open render encoder");
  if (!pipeline_) return owner_->fail("draw without a render pipeline");
  // Both stages see the same argument block, with the grid-size word set to 0.
  arguments_.apply(owner_->vk(), owner_->device(), VK_PIPELINE_BIND_POINT_GRAPHICS,
                   owner_->device().renderLayout(),
                   VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0);
  vkCmdDraw(owner_->vk(), vertexCount, instanceCount, vertexStart, baseInstance);
}

void RenderCommandEncoder::endEncoding() {
  if (ended_) return;
  ended_ = true;
  // Rendering ends only if it began, yet the owner's encoding flag is cleared either way.
  if (began_) vkCmdEndRendering(owner_->vk());
  owner_->encoding_ = false;
}

}  // namespace ostvale::gpu
