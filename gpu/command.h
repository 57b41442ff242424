#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gpu/arguments.h"
#include "gpu/device.h"
#include "gpu/owned.h"
#include "gpu/result.h"
#include "gpu/texture.h"

namespace ostvale::gpu {

class Buffer;
class ComputePipeline;
class RenderPipeline;
class Sampler;
class Texture;

// Orders everything after all earlier work of the queue (each command
// buffer starts with it, and each dispatch of an encoder follows one).
void fullBarrier(VkCommandBuffer commands);
// Makes the device's writes visible to the host once the buffer has completed.
void hostBarrier(VkCommandBuffer commands);

// Hands out command buffers. Every queue submits to the device's one
// Vulkan queue, so command buffers of all queues run in commit order.
class CommandQueue {
 public:
  std::shared_ptr<CommandBuffer> commandBuffer();

 private:
  friend class Device;
  std::shared_ptr<Device> device_;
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

class ComputeCommandEncoder;
class RenderCommandEncoder;

// One unit of submitted work. Everything an encoder binds is kept alive
// until the buffer has completed; completion handlers run on the device's
// completion thread, whatever the outcome.
class CommandBuffer : public std::enable_shared_from_this<CommandBuffer> {
 public:
  enum class Status { notEnqueued, committed, completed, error };

  ~CommandBuffer();

  ComputeCommandEncoder computeCommandEncoder();
  RenderCommandEncoder renderCommandEncoder(const RenderPassDescriptor& pass);

  void addCompletedHandler(std::function<void(CommandBuffer&)> handler);
  void commit();
  void waitUntilCompleted();
  Status status() const;
  // Why the status is error; empty otherwise.
  std::string error() const;
  // When the device started and finished this buffer's work, in seconds on the
  // device's timestamp clock; 0 until completed or when it keeps no time.
  double gpuStartTime() const;
  double gpuEndTime() const;

  // Internals for the encoders and the device.
  VkCommandBuffer vk() const { return commands_; }
  Device& device() const { return *device_; }
  void retain(std::shared_ptr<const void> resource);
  // Records a failure: the buffer will complete with status error.
  void fail(std::string reason);
  void submitted(bool ok);
  void finish();

 private:
  friend class CommandQueue;
  friend class ComputeCommandEncoder;
  friend class RenderCommandEncoder;
  CommandBuffer() = default;
  bool recordable() const;

  std::shared_ptr<Device> device_;
  OwnedCommandPool pool_;
  VkCommandBuffer commands_ = VK_NULL_HANDLE;  // freed with pool_
  OwnedQueryPool timestamps_;
  OwnedFence fence_;
  bool encoding_ = false;  // an encoder is open

  mutable std::mutex mutex_;
  std::condition_variable completed_;
  Status status_ = Status::notEnqueued;
  bool submitted_ = false;
  std::string error_;
  double start_ = 0;
  double end_ = 0;
  std::vector<std::shared_ptr<const void>> retained_;
  std::vector<std::function<void(CommandBuffer&)>> handlers_;
};

// The argument block of one encoder: buffer addresses and inline bytes by
// index, textures and samplers by index.
class ArgumentTable {
 public:
  void setBuffer(CommandBuffer& owner, const std::shared_ptr<Buffer>& buffer, uint64_t offset,
                 uint32_t index);
  void setBytes(CommandBuffer& owner, const void* bytes, size_t length, uint32_t index);
  void setTexture(CommandBuffer& owner, const std::shared_ptr<Texture>& texture, uint32_t index);
  void setSampler(CommandBuffer& owner, const std::shared_ptr<Sampler>& sampler, uint32_t index);
  // Pushes the block (with the grid's thread count) and the bound images.
  void apply(VkCommandBuffer commands, const Device& device, VkPipelineBindPoint point,
             VkPipelineLayout layout, VkShaderStageFlags stages, uint32_t threadsPerGrid) const;

 private:
  std::array<unsigned char, kArgumentBlockBytes> block_{};
  std::array<std::shared_ptr<Texture>, kTextureIndexCount> textures_{};
  std::array<std::shared_ptr<Sampler>, kSamplerIndexCount> samplers_{};
};

// Dispatches kernels. Dispatches run one after another, each seeing the
// writes of the one before. Grids are one-dimensional: a kernel sees its
// linear thread index through shaders/grid.glsl.
class ComputeCommandEncoder {
 public:
  explicit ComputeCommandEncoder(CommandBuffer* owner) : owner_(owner) {}

  void setComputePipelineState(const std::shared_ptr<ComputePipeline>& pipeline);
  void setBuffer(const std::shared_ptr<Buffer>& buffer, uint64_t offset, uint32_t index);
  void setBytes(const void* bytes, size_t length, uint32_t index);
  void setTexture(const std::shared_ptr<Texture>& texture, uint32_t index);
  void setSamplerState(const std::shared_ptr<Sampler>& sampler, uint32_t index);
  // `threads` threads in groups of `threadsPerGroup`; the last group may be partial.
  void dispatchThreads(uint64_t threads, uint32_t threadsPerGroup);
  // `groups` whole groups of `threadsPerGroup` threads.
  void dispatchThreadgroups(uint64_t groups, uint32_t threadsPerGroup);
  void endEncoding();

 private:
  void dispatch(uint64_t groups, uint32_t width, uint64_t threads);

  CommandBuffer* owner_;
  std::shared_ptr<ComputePipeline> pipeline_;
  ArgumentTable arguments_;
  bool ended_ = false;
};

// Draws into the pass's attachments with a viewport covering the colour
// target and keeping clip space y up, as the scenes' matrices expect.
class RenderCommandEncoder {
 public:
  explicit RenderCommandEncoder(CommandBuffer* owner) : owner_(owner) {}

  void setRenderPipelineState(const std::shared_ptr<RenderPipeline>& pipeline);
  void setDepthStencilState(const DepthStencilState& state);
  // The vertex and fragment stages share one argument block (gpu/arguments.h).
  void setVertexBuffer(const std::shared_ptr<Buffer>& buffer, uint64_t offset, uint32_t index);
  void setVertexBytes(const void* bytes, size_t length, uint32_t index);
  void setFragmentBuffer(const std::shared_ptr<Buffer>& buffer, uint64_t offset, uint32_t index);
  void setFragmentBytes(const void* bytes, size_t length, uint32_t index);
  void setFragmentTexture(const std::shared_ptr<Texture>& texture, uint32_t index);
  void setFragmentSamplerState(const std::shared_ptr<Sampler>& sampler, uint32_t index);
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
  bool began_ = false;  // the dynamic render pass is open
  bool ended_ = false;
};

}  // namespace ostvale::gpu
