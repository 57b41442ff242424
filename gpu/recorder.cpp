/*
 * Manages the per-command-buffer Vulkan objects and their reuse across recordings. create builds
 * the fixed objects. begin resets them and rewinds two cursors, one into a list of mapped upload
 * chunks and one into a list of descriptor pools. upload and descriptorSet advance those cursors,
 * growing each list only when existing entries are full, so steady frames reuse the same chunks
 * and pools. RecorderPool keeps up to kFreeRecorders finished recorders under a mutex for later
 * command buffers.
 */
#include "gpu/recorder.h"

#include <algorithm>

#include "gpu/memory_choice.h"

namespace ostvale::gpu {
namespace {

// This is the smallest upload chunk; an upload longer than this gets a chunk exactly its length.
constexpr size_t kChunkBytes = 64 * 1024;
// Kept per queue; more command buffers in flight make new recorders.
constexpr size_t kFreeRecorders = 8;

}  // namespace

// Builds a transient command pool for the device's queue family, one primary command buffer, an
// unsignalled fence and, only when timestamps are available, a pool of two timestamp queries.
// Chunks and descriptor pools are made later, on demand. Any failure drops the partly built
// recorder.
Result<std::unique_ptr<Recorder>> Recorder::create(Device& device) {
  std::unique_ptr<Recorder> r(new Recorder(device));
  VkDevice vk = device.vk();
  auto poolInfo = vkInfo<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
  poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  poolInfo.queueFamilyIndex = device.queueFamily();
  VkCommandPool pool = VK_NULL_HANDLE;
  if (VkResult e = vkCreateCommandPool(vk, &poolInfo, nullptr, &pool); e != VK_SUCCESS)
    return vulkanError("vkCreateCommandPool", e);
  r->pool_ = OwnedCommandPool(vk, pool);
  auto allocInfo =
      vkInfo<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
  allocInfo.commandPool = pool;
  allocInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocInfo.commandBufferCount = 1;
  if (VkResult e = vkAllocateCommandBuffers(vk, &allocInfo, &r->commands_); e != VK_SUCCESS)
    return vulkanError("vkAllocateCommandBuffers", e);
  auto fenceInfo = vkInfo<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
  VkFence fence = VK_NULL_HANDLE;
  if (VkResult e = vkCreateFence(vk, &fenceInfo, nullptr, &fence); e != VK_SUCCESS)
    return vulkanError("vkCreateFence", e);
  r->fence_ = OwnedFence(vk, fence);
  if (device.timestampsAvailable()) {
    auto queryInfo = vkInfo<VkQueryPoolCreateInfo>(VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO);
    queryInfo.queryType = VK_QUERY_TYPE_TIMESTAMP;
    queryInfo.queryCount = 2;
    VkQueryPool queries = VK_NULL_HANDLE;
    if (VkResult e = vkCreateQueryPool(vk, &queryInfo, nullptr, &queries); e != VK_SUCCESS)
      return vulkanError("vkCreateQueryPool", e);
    r->queries_ = OwnedQueryPool(vk, queries);
  }
  return r;
}

Recorder::~Recorder() = default;

// Resetting the command pool resets its command buffer, and the fence is reset so the next
// submission can signal it. Descriptor pools are reset and both cursors rewound, but chunks and
// pools are kept, so bytes written through an earlier Upload get overwritten.
Result<Done> Recorder::begin() {
  VkDevice vk = device_.vk();
  if (VkResult e = vkResetCommandPool(vk, pool_.get(), 0); e != VK_SUCCESS)
    return vulkanError("vkResetCommandPool", e);
  VkFence fence = fence_.get();
  if (VkResult e = vkResetFences(vk, 1, &fence); e != VK_SUCCESS)
    return vulkanError("vkResetFences", e);
  for (auto& pool : descriptorPools_) vkResetDescriptorPool(vk, pool.get(), 0);
  descriptorPool_ = 0;
  chunk_ = 0;
  chunkOffset_ = 0;
  auto info = vkInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
  info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (VkResult e = vkBeginCommandBuffer(commands_, &info); e != VK_SUCCESS)
    return vulkanError("vkBeginCommandBuffer", e);
  return Done{};
}

// Allocates by bumping an offset through the chunks. Rounding up, a cursor at 100 with alignment
// 64 gives offset 128 and leaves the cursor at 144 for 16 bytes. Bytes that do not fit move on to
// the next chunk at offset 0. Past the last chunk a new one at least `length` long is created, so
// the loop always ends there.
Result<Upload> Recorder::upload(size_t length, VkDeviceSize alignment) {
  for (;; ++chunk_, chunkOffset_ = 0) {
    if (chunk_ == chunks_.size()) {
      Chunk chunk;
      chunk.size = std::max(kChunkBytes, length);
      auto info = vkInfo<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
      info.size = chunk.size;
      info.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
      VkBuffer buffer = VK_NULL_HANDLE;
      if (VkResult e = vkCreateBuffer(device_.vk(), &info, nullptr, &buffer); e != VK_SUCCESS)
        return vulkanError("vkCreateBuffer", e);
      chunk.buffer = OwnedBuffer(device_.vk(), buffer);
      VkMemoryRequirements requirements;
      vkGetBufferMemoryRequirements(device_.vk(), buffer, &requirements);
      // Chunks use shared storage and stay mapped for their whole life, so callers write straight
      // through the returned pointer.
      auto memory = device_.allocate(requirements, StorageMode::shared);
      if (!memory) return Error{memory.error()};
      chunk.memory = std::move(*memory);
      if (VkResult e = vkBindBufferMemory(device_.vk(), buffer, chunk.memory.get(), 0);
          e != VK_SUCCESS)
        return vulkanError("vkBindBufferMemory", e);
      if (VkResult e =
              vkMapMemory(device_.vk(), chunk.memory.get(), 0, VK_WHOLE_SIZE, 0, &chunk.mapped);
          e != VK_SUCCESS)
        return vulkanError("vkMapMemory", e);
      chunks_.push_back(std::move(chunk));
    }
    Chunk& chunk = chunks_[chunk_];
    size_t offset = (chunkOffset_ + alignment - 1) / alignment * alignment;
    if (offset + length > chunk.size) continue;
    chunkOffset_ = offset + length;
    return Upload{chunk.buffer.get(), offset, static_cast<unsigned char*>(chunk.mapped) + offset};
  }
}

Result<Done> Recorder::addDescriptorPool() {
  // Enough for a frame of many draws; a command buffer that needs more gets
  // another pool.
  const VkDescriptorPoolSize sizes[] = {
      {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1024}, {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 256},
      {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 128},   {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 128},
      {VK_DESCRIPTOR_TYPE_SAMPLER, 128},
  };
  auto info = vkInfo<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
  info.maxSets = 128;
  info.poolSizeCount = static_cast<uint32_t>(std::size(sizes));
  info.pPoolSizes = sizes;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  if (VkResult e = vkCreateDescriptorPool(device_.vk(), &info, nullptr, &pool); e != VK_SUCCESS)
    return vulkanError("vkCreateDescriptorPool", e);
  descriptorPools_.emplace_back(device_.vk(), pool);
  return Done{};
}

// descriptorPool_ stays on the pool that last succeeded, so later sets in the same recording start
// there instead of retrying full pools.
Result<VkDescriptorSet> Recorder::descriptorSet(VkDescriptorSetLayout layout) {
  for (;; ++descriptorPool_) {
    bool fresh = descriptorPool_ == descriptorPools_.size();
    if (fresh) {
      if (auto added = addDescriptorPool(); !added) return Error{added.error()};
    }
    auto info = vkInfo<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    info.descriptorPool = descriptorPools_[descriptorPool_].get();
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkResult e = vkAllocateDescriptorSets(device_.vk(), &info, &set);
    if (e == VK_SUCCESS) return set;
    // A full pool passes the request on to the next; a fresh one that
    // cannot hold the set never will.
    bool full = e == VK_ERROR_OUT_OF_POOL_MEMORY || e == VK_ERROR_FRAGMENTED_POOL;
    if (!full || fresh) return vulkanError("vkAllocateDescriptorSets", e);
  }
}

// Releases ownership of every Vulkan object without destroying it; the command buffer goes with
// its pool.
void Recorder::abandon() {
  pool_.abandon();
  fence_.abandon();
  queries_.abandon();
  for (auto& pool : descriptorPools_) pool.abandon();
  for (auto& chunk : chunks_) {
    chunk.buffer.abandon();
    chunk.memory.abandon();
  }
}

std::unique_ptr<Recorder> RecorderPool::take() {
  std::lock_guard lock(mutex_);
  // Returns null when no finished recorder is free, leaving creation to the caller.
  if (free_.empty()) return nullptr;
  auto recorder = std::move(free_.back());
  free_.pop_back();
  return recorder;
}

void RecorderPool::give(std::unique_ptr<Recorder> recorder) {
  std::lock_guard lock(mutex_);
  // Beyond kFreeRecorders the recorder is not kept and is destroyed when the unique_ptr leaves
  // scope.
  if (free_.size() < kFreeRecorders) free_.push_back(std::move(recorder));
}

}  // namespace ostvale::gpu
