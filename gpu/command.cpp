#include "gpu/command.h"

#include <cstring>

#include "gpu/buffer.h"
#include "gpu/texture.h"

namespace ostvale::gpu {
namespace {

std::string failedCall(const char* call, VkResult result) {
  return std::string(call) + " failed (" + resultName(result) + ")";
}

}  // namespace

void fullBarrier(VkCommandBuffer commands) {
  auto barrier = vkInfo<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
  barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                       VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

void hostBarrier(VkCommandBuffer commands) {
  auto barrier = vkInfo<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
  barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0,
                       1, &barrier, 0, nullptr, 0, nullptr);
}

Result<std::shared_ptr<CommandQueue>> Device::newCommandQueue() {
  auto queue = std::make_shared<CommandQueue>();
  queue->device_ = shared_from_this();
  return queue;
}

std::shared_ptr<CommandBuffer> CommandQueue::commandBuffer() {
  VkDevice device = device_->vk();
  std::shared_ptr<CommandBuffer> buffer(new CommandBuffer());
  buffer->device_ = device_;

  auto poolInfo = vkInfo<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
  poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  poolInfo.queueFamilyIndex = device_->queueFamily();
  VkCommandPool pool = VK_NULL_HANDLE;
  if (vkCreateCommandPool(device, &poolInfo, nullptr, &pool) != VK_SUCCESS) return nullptr;
  buffer->pool_ = OwnedCommandPool(device, pool);
  auto allocInfo =
      vkInfo<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
  allocInfo.commandPool = pool;
  allocInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocInfo.commandBufferCount = 1;
  if (vkAllocateCommandBuffers(device, &allocInfo, &buffer->commands_) != VK_SUCCESS)
    return nullptr;
  auto queryInfo = vkInfo<VkQueryPoolCreateInfo>(VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO);
  queryInfo.queryType = VK_QUERY_TYPE_TIMESTAMP;
  queryInfo.queryCount = 2;
  VkQueryPool queries = VK_NULL_HANDLE;
  if (vkCreateQueryPool(device, &queryInfo, nullptr, &queries) != VK_SUCCESS) return nullptr;
  buffer->timestamps_ = OwnedQueryPool(device, queries);
  auto fenceInfo = vkInfo<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
  VkFence fence = VK_NULL_HANDLE;
  if (vkCreateFence(device, &fenceInfo, nullptr, &fence) != VK_SUCCESS) return nullptr;
  buffer->fence_ = OwnedFence(device, fence);

  auto begin = vkInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (vkBeginCommandBuffer(buffer->commands_, &begin) != VK_SUCCESS) return nullptr;
  vkCmdResetQueryPool(buffer->commands_, queries, 0, 2);
  fullBarrier(buffer->commands_);
  vkCmdWriteTimestamp(buffer->commands_, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, queries, 0);
  return buffer;
}

CommandBuffer::~CommandBuffer() = default;

bool CommandBuffer::recordable() const {
  std::lock_guard lock(mutex_);
  return status_ == Status::notEnqueued;
}

void CommandBuffer::retain(std::shared_ptr<const void> resource) {
  std::lock_guard lock(mutex_);
  retained_.push_back(std::move(resource));
}

void CommandBuffer::fail(std::string reason) {
  std::lock_guard lock(mutex_);
  if (error_.empty()) error_ = std::move(reason);
}

ComputeCommandEncoder CommandBuffer::computeCommandEncoder() {
  if (encoding_) fail("an encoder was opened before the previous one ended");
  encoding_ = true;
  return ComputeCommandEncoder(this);
}

RenderCommandEncoder CommandBuffer::renderCommandEncoder(const RenderPassDescriptor& pass) {
  RenderCommandEncoder encoder(this);
  if (encoding_) fail("an encoder was opened before the previous one ended");
  encoding_ = true;
  const auto& color = pass.color.texture;
  if (!recordable()) return encoder;
  if (!color || !(color->usage() & TextureUsage::renderTarget)) {
    fail("the colour attachment is not a render target texture");
    return encoder;
  }
  if (pass.depth &&
      (!pass.depth->texture || !(pass.depth->texture->usage() & TextureUsage::renderTarget) ||
       pass.depth->texture->pixelFormat() != PixelFormat::depth32Float)) {
    fail("the depth attachment is not a Depth32Float render target");
    return encoder;
  }
  auto loadOp = [](LoadAction a) {
    return a == LoadAction::clear  ? VK_ATTACHMENT_LOAD_OP_CLEAR
           : a == LoadAction::load ? VK_ATTACHMENT_LOAD_OP_LOAD
                                   : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  };
  auto storeOp = [](StoreAction a) {
    return a == StoreAction::store ? VK_ATTACHMENT_STORE_OP_STORE
                                   : VK_ATTACHMENT_STORE_OP_DONT_CARE;
  };
  auto colorInfo = vkInfo<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
  colorInfo.imageView = color->view();
  colorInfo.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
  colorInfo.loadOp = loadOp(pass.color.loadAction);
  colorInfo.storeOp = storeOp(pass.color.storeAction);
  std::memcpy(colorInfo.clearValue.color.float32, pass.color.clearColor.data(), sizeof(float) * 4);
  auto depthInfo = vkInfo<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
  auto rendering = vkInfo<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
  rendering.renderArea = {{0, 0}, {color->width(), color->height()}};
  rendering.layerCount = 1;
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachments = &colorInfo;
  retain(color);
  if (pass.depth) {
    depthInfo.imageView = pass.depth->texture->view();
    depthInfo.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    depthInfo.loadOp = loadOp(pass.depth->loadAction);
    depthInfo.storeOp = storeOp(pass.depth->storeAction);
    depthInfo.clearValue.depthStencil = {pass.depth->clearDepth, 0};
    rendering.pDepthAttachment = &depthInfo;
    retain(pass.depth->texture);
  }
  fullBarrier(commands_);
  vkCmdBeginRendering(commands_, &rendering);
  encoder.began_ = true;
  encoder.colorFormat_ = color->pixelFormat();
  encoder.hasDepth_ = pass.depth.has_value();
  // A negative height turns Vulkan's y-down clip space into the y-up one the
  // scenes are written for.
  float w = static_cast<float>(color->width());
  float h = static_cast<float>(color->height());
  VkViewport viewport{0, h, w, -h, 0, 1};
  vkCmdSetViewport(commands_, 0, 1, &viewport);
  VkRect2D scissor = rendering.renderArea;
  vkCmdSetScissor(commands_, 0, 1, &scissor);
  vkCmdSetDepthTestEnable(commands_, VK_FALSE);
  vkCmdSetDepthWriteEnable(commands_, VK_FALSE);
  vkCmdSetDepthCompareOp(commands_, VK_COMPARE_OP_ALWAYS);
  return encoder;
}

void CommandBuffer::addCompletedHandler(std::function<void(CommandBuffer&)> handler) {
  std::lock_guard lock(mutex_);
  handlers_.push_back(std::move(handler));
}

void CommandBuffer::commit() {
  if (!recordable()) return;
  if (encoding_) {
    fail("committed while an encoder was still open");
  } else {
    vkCmdWriteTimestamp(commands_, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, timestamps_.get(), 1);
    hostBarrier(commands_);
    if (VkResult r = vkEndCommandBuffer(commands_); r != VK_SUCCESS)
      fail(failedCall("vkEndCommandBuffer", r));
  }
  bool ok;
  {
    std::lock_guard lock(mutex_);
    status_ = Status::committed;
    ok = error_.empty();
  }
  VkResult r = device_->enqueue(shared_from_this(), ok ? commands_ : VK_NULL_HANDLE, fence_.get());
  if (r != VK_SUCCESS) fail(failedCall("vkQueueSubmit", r));
}

void CommandBuffer::submitted(bool ok) {
  std::lock_guard lock(mutex_);
  submitted_ = ok;
}

// Runs on the completion thread, in submission order.
void CommandBuffer::finish() {
  std::string failure;
  double start = 0;
  double end = 0;
  bool submitted;
  {
    std::lock_guard lock(mutex_);
    submitted = submitted_;
  }
  if (submitted) {
    VkFence fence = fence_.get();
    if (VkResult r = vkWaitForFences(device_->vk(), 1, &fence, VK_TRUE, UINT64_MAX);
        r != VK_SUCCESS) {
      failure = failedCall("vkWaitForFences", r);
    } else {
      uint64_t ticks[2] = {0, 0};
      VkResult q = vkGetQueryPoolResults(device_->vk(), timestamps_.get(), 0, 2, sizeof(ticks),
                                         ticks, sizeof(uint64_t),
                                         VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
      auto first = device_->timestampSeconds(ticks[0]);
      auto last = device_->timestampSeconds(ticks[1]);
      if (q == VK_SUCCESS && first && last) {
        start = *first;
        end = *last;
      }
    }
  }
  std::vector<std::function<void(CommandBuffer&)>> handlers;
  {
    std::lock_guard lock(mutex_);
    if (!failure.empty() && error_.empty()) error_ = failure;
    if (!submitted && error_.empty()) error_ = "the command buffer was not submitted";
    status_ = error_.empty() ? Status::completed : Status::error;
    start_ = start;
    end_ = end;
    handlers.swap(handlers_);
  }
  completed_.notify_all();
  for (auto& handler : handlers) handler(*this);
  std::vector<std::shared_ptr<const void>> released;
  {
    std::lock_guard lock(mutex_);
    released.swap(retained_);
  }
}

void CommandBuffer::waitUntilCompleted() {
  std::unique_lock lock(mutex_);
  completed_.wait(lock, [&] { return status_ != Status::committed; });
}

CommandBuffer::Status CommandBuffer::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::string CommandBuffer::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

double CommandBuffer::gpuStartTime() const {
  std::lock_guard lock(mutex_);
  return start_;
}

double CommandBuffer::gpuEndTime() const {
  std::lock_guard lock(mutex_);
  return end_;
}

}  // namespace ostvale::gpu
