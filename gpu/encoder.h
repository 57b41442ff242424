#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "gpu/arguments.h"
#include "gpu/pipeline.h"
#include "gpu/recorder.h"
#include "gpu/texture.h"

namespace ostvale::gpu {

class Buffer;
class CommandBuffer;

// Orders everything after all earlier work of the queue (each command
// buffer starts with it, and each dispatch, blit and render pass follows one).
void fullBarrier(VkCommandBuffer commands);
// Makes the device's writes visible to the host once the buffer has completed.
void hostBarrier(VkCommandBuffer commands);

// What an encoder has bound, by argument index (gpu/arguments.h). Before each
// dispatch or draw it binds what the pipeline's shaders read and fails the
// command buffer, with the reason, when something they read is missing or
// does not fit.
class ArgumentTable {
 public:
  void setBuffer(CommandBuffer& owner, const std::shared_ptr<Buffer>& buffer, uint64_t offset,
                 uint32_t index);
  void setBytes(CommandBuffer& owner, const void* bytes, size_t length, uint32_t index);
  void setTexture(CommandBuffer& owner, const std::shared_ptr<Texture>& texture, uint32_t index);
  void setSampler(CommandBuffer& owner, const std::shared_ptr<SamplerState>& sampler,
                  uint32_t index);
  // Binds for a dispatch or draw; false when it failed the command buffer.
  bool apply(CommandBuffer& owner, VkPipelineBindPoint point, const PipelineLayout& layout,
             Size gridThreads);

 private:
  bool bindDescriptors(CommandBuffer& owner, VkPipelineBindPoint point,
                       const PipelineLayout& layout);

  struct BoundBuffer {
    std::shared_ptr<Buffer> buffer;
    uint64_t offset = 0;
  };
  std::array<BoundBuffer, kArgumentIndexCount> buffers_;
  std::array<std::optional<std::vector<unsigned char>>, kArgumentIndexCount> bytes_;
  std::array<std::optional<Upload>, kArgumentIndexCount> uploaded_;  // of bytes_
  std::array<std::shared_ptr<Texture>, kTextureIndexCount> textures_;
  std::array<std::shared_ptr<SamplerState>, kSamplerIndexCount> samplers_;
  const PipelineLayout* bound_ = nullptr;  // the layout whose set is bound
  bool changed_ = true;                    // since the set was bound
};

// Dispatches kernels. Dispatches run one after another, each seeing the
// writes of the ones before. Grids have one, two or three dimensions; a
// kernel reads its position through shaders/grid.glsl. An encoder that could
// not be made (the command buffer already failed, or another encoder is
// open) is false and records nothing.
class ComputeCommandEncoder {
 public:
  explicit ComputeCommandEncoder(CommandBuffer* owner) : owner_(owner) {}
  explicit operator bool() const { return owner_ != nullptr; }

  void setComputePipelineState(const std::shared_ptr<ComputePipeline>& pipeline);
  void setBuffer(const std::shared_ptr<Buffer>& buffer, uint64_t offset, uint32_t index);
  void setBytes(const void* bytes, size_t length, uint32_t index);
  void setTexture(const std::shared_ptr<Texture>& texture, uint32_t index);
  void setSamplerState(const std::shared_ptr<SamplerState>& sampler, uint32_t index);
  // `threads` threads in threadgroups of `threadsPerThreadgroup`; the last
  // threadgroup of a dimension may be partial (shaders/grid.glsl tells a
  // kernel which of its threads lie outside the grid).
  void dispatchThreads(Size threads, Size threadsPerThreadgroup);
  // Whole threadgroups.
  void dispatchThreadgroups(Size threadgroups, Size threadsPerThreadgroup);
  // One-dimensional forms.
  void dispatchThreads(uint64_t threads, uint32_t threadsPerThreadgroup);
  void dispatchThreadgroups(uint64_t threadgroups, uint32_t threadsPerThreadgroup);
  void endEncoding();

 private:
  void dispatch(std::array<uint64_t, 3> groups, Size size, std::array<uint64_t, 3> threads);

  CommandBuffer* owner_;
  std::shared_ptr<ComputePipeline> pipeline_;
  ArgumentTable arguments_;
  bool ended_ = false;
};

enum class LoadAction { dontCare, load, clear };
enum class StoreAction { dontCare, store };

struct ColorAttachment {
  std::shared_ptr<Texture> texture;
  LoadAction loadAction = LoadAction::clear;
  StoreAction storeAction = StoreAction::store;
  std::array<float, 4> clearColor{0, 0, 0, 1};
};

struct DepthAttachment {
  std::shared_ptr<Texture> texture;
  LoadAction loadAction = LoadAction::clear;
  StoreAction storeAction = StoreAction::dontCare;
  float clearDepth = 1.0f;
};

struct RenderPassDescriptor {
  ColorAttachment color;
  std::optional<DepthAttachment> depth;
};

enum class CompareFunction { always, less, lessEqual };

struct DepthStencilState {
  CompareFunction compare = CompareFunction::always;
  bool writeEnabled = false;
};

// Draws into the pass's attachments with a viewport covering the colour
// target and keeping clip space y up, as the scenes' matrices expect. The
// vertex and fragment stages share one argument table (gpu/arguments.h).
class RenderCommandEncoder {
 public:
  explicit RenderCommandEncoder(CommandBuffer* owner) : owner_(owner) {}
  explicit operator bool() const { return owner_ != nullptr; }

  void setRenderPipelineState(const std::shared_ptr<RenderPipeline>& pipeline);
  void setDepthStencilState(const DepthStencilState& state);
  void setVertexBuffer(const std::shared_ptr<Buffer>& buffer, uint64_t offset, uint32_t index);
  void setVertexBytes(const void* bytes, size_t length, uint32_t index);
  void setFragmentBuffer(const std::shared_ptr<Buffer>& buffer, uint64_t offset, uint32_t index);
  void setFragmentBytes(const void* bytes, size_t length, uint32_t index);
  void setFragmentTexture(const std::shared_ptr<Texture>& texture, uint32_t index);
  void setFragmentSamplerState(const std::shared_ptr<SamplerState>& sampler, uint32_t index);
  void drawPrimitives(uint32_t vertexStart, uint32_t vertexCount, uint32_t instanceCount = 1,
                      uint32_t baseInstance = 0);
  void endEncoding();

 private:
  friend class CommandBuffer;
  CommandBuffer* owner_;
  std::shared_ptr<RenderPipeline> pipeline_;
  ArgumentTable arguments_;
  PixelFormat colorFormat_ = PixelFormat::bgra8Unorm;  // of the pass's attachments
  bool hasDepth_ = false;
  bool ended_ = false;
};

// Copies between buffers and textures and fills buffers, in order, each
// after the work before it.
class BlitCommandEncoder {
 public:
  explicit BlitCommandEncoder(CommandBuffer* owner) : owner_(owner) {}
  explicit operator bool() const { return owner_ != nullptr; }

  void copyFromBuffer(const std::shared_ptr<Buffer>& source, uint64_t sourceOffset,
                      const std::shared_ptr<Buffer>& destination, uint64_t destinationOffset,
                      uint64_t size);
  // Replaces `region` of the texture with rows `sourceBytesPerRow` apart in
  // the buffer.
  void copyFromBuffer(const std::shared_ptr<Buffer>& source, uint64_t sourceOffset,
                      size_t sourceBytesPerRow, const std::shared_ptr<Texture>& destination,
                      Region region);
  // Copies `region` of the texture to the buffer, rows `destinationBytesPerRow` apart.
  void copyFromTexture(const std::shared_ptr<Texture>& source, Region region,
                       const std::shared_ptr<Buffer>& destination, uint64_t destinationOffset,
                       size_t destinationBytesPerRow);
  // Sets every byte of the range to `value`; offset and length are
  // multiples of 4.
  void fillBuffer(const std::shared_ptr<Buffer>& buffer, uint64_t offset, uint64_t length,
                  uint8_t value);
  // Sets every 4-byte word of the range to `word` (a float's bits, for
  // example); offset and length are multiples of 4.
  void fillWords(const std::shared_ptr<Buffer>& buffer, uint64_t offset, uint64_t length,
                 uint32_t word);
  void endEncoding();

 private:
  // The command buffer to record into after a barrier; null when nothing may be recorded.
  VkCommandBuffer next();
  void copyRows(const std::shared_ptr<Buffer>& buffer, uint64_t offset, size_t bytesPerRow,
                const std::shared_ptr<Texture>& texture, Region region, bool toTexture);

  CommandBuffer* owner_;
  bool ended_ = false;
};

}  // namespace ostvale::gpu
