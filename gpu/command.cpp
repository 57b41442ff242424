/*
 * Runs a command buffer from start to completion. The queue builds each buffer around a recorder
 * taken from a shared pool, or a new one, and begins recording at once; encoders are opened one at
 * a time through openEncoder; commit ends recording and hands the commands to the device; and
 * finish, on the completion thread, waits for the fence, reads timings, runs handlers, releases
 * retained objects and wakes waiters. The first failure at any step is kept in error_ and makes
 * later recording a no-op, while commit and finish still run and report it.
 */
#include "gpu/command.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "gpu/surface.h"
#include "gpu/texture.h"

namespace ostvale::gpu {

void fullBarrier(VkCommandBuffer commands) {
  // Makes every earlier write visible to every later read or write at all stages; encoders put it
  // before new work, trading overlap for ordering.
  auto barrier = vkInfo<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
  barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                       VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

void hostBarrier(VkCommandBuffer commands) {
  // Lets the host read what the commands wrote; commit records it last.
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

Result<std::shared_ptr<CommandBuffer>> CommandQueue::commandBuffer(
    const CommandBufferDescriptor& descriptor) {
  std::shared_ptr<CommandBuffer> buffer(new CommandBuffer());
  buffer->device_ = device_;
  buffer->recorders_ = recorders_;
  // A pooled recorder is reused when one is free; a new one is created only when the pool is
  // empty.
  buffer->recorder_ = recorders_->take();
  if (!buffer->recorder_) {
    auto made = Recorder::create(*device_);
    if (!made) return Error{"no command buffer: " + made.error()};
    buffer->recorder_ = std::move(*made);
  }
  if (auto begun = buffer->recorder_->begin(); !begun)
    return Error{"no command buffer: " + begun.error()};
  VkCommandBuffer commands = buffer->recorder_->commands();
  // Timing is on only when asked for and the device supports it; query 0 is written here at the
  // start and query 1 in commit.
  buffer->timestamps_ = descriptor.timestamps && device_->timestampsAvailable();
  // The two queries are reset before being written, since a pooled recorder may carry old results.
  if (buffer->timestamps_) vkCmdResetQueryPool(commands, buffer->recorder_->timestamps(), 0, 2);
  fullBarrier(commands);
  if (buffer->timestamps_)
    vkCmdWriteTimestamp(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                        buffer->recorder_->timestamps(), 0);
  return buffer;
}

CommandBuffer::~CommandBuffer() {
  // A buffer never committed still holds its recorder, unused by the device.
  if (recorder_ && recorders_) recorders_->give(std::move(recorder_));
}

bool CommandBuffer::recording() const {
  std::lock_guard lock(mutex_);
  return status_ == Status::notEnqueued && error_.empty();
}

void CommandBuffer::retain(std::shared_ptr<const void> resource) {
  std::lock_guard lock(mutex_);
  retained_.push_back(std::move(resource));
}

void CommandBuffer::fail(std::string reason) {
  std::lock_guard lock(mutex_);
  // Only the first reason is kept, so error() reports the earliest failure.
  if (error_.empty()) error_ = std::move(reason);
}

void CommandBuffer::encodeLayerWork(const std::function<void(VkCommandBuffer)>& record) {
  // Layer work is recorded straight into the commands, outside any encoder, and dropped once the
  // buffer has failed or been committed.
  if (recording()) record(recorder_->commands());
}

bool CommandBuffer::openEncoder() {
  // A second open while one is active fails the whole buffer, not just the new encoder.
  if (encoding_) {
    fail("an encoder was opened before the previous one ended");
    return false;
  }
  if (!recording()) return false;
  encoding_ = true;
  return true;
}

ComputeCommandEncoder CommandBuffer::computeCommandEncoder() {
  return ComputeCommandEncoder(openEncoder() ? this : nullptr);
}

BlitCommandEncoder CommandBuffer::blitCommandEncoder() {
  return BlitCommandEncoder(openEncoder() ? this : nullptr);
}

RenderCommandEncoder CommandBuffer::renderCommandEncoder(const RenderPassDescriptor& pass) {
  // openEncoder has set encoding_; refuse clears it again, so a rejected pass fails the buffer
  // without blocking a later encoder.
  if (!openEncoder()) return RenderCommandEncoder(nullptr);
  RenderCommandEncoder encoder(this);
  const auto& color = pass.color.texture;
  auto refuse = [&](std::string reason) {
    fail(std::move(reason));
    encoding_ = false;
    return RenderCommandEncoder(nullptr);
  };
  if (!color || !(color->usage() & TextureUsage::renderTarget) ||
      color->pixelFormat() == PixelFormat::depth32Float)
    return refuse("the colour attachment is not a colour render target texture");
  if (pass.depth &&
      (!pass.depth->texture || !(pass.depth->texture->usage() & TextureUsage::renderTarget) ||
       pass.depth->texture->pixelFormat() != PixelFormat::depth32Float))
    return refuse("the depth attachment is not a Depth32Float render target");
  // Reached only after the checks above, which make pass.depth->texture non-null.
  if (pass.depth && (pass.depth->texture->width() != color->width() ||
                     pass.depth->texture->height() != color->height()))
    return refuse("the depth attachment's size differs from the colour attachment's");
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
  VkCommandBuffer commands = recorder_->commands();
  fullBarrier(commands);
  // The colour texture is moved to the general layout, the one both attachment infos name, before
  // rendering begins.
  color->enterGeneralLayout(commands);
  vkCmdBeginRendering(commands, &rendering);
  encoder.colorFormat_ = color->pixelFormat();
  encoder.hasDepth_ = pass.depth.has_value();
  // A negative height turns Vulkan's y-down clip space into the y-up one the
  // scenes are written for.
  float w = static_cast<float>(color->width());
  float h = static_cast<float>(color->height());
  // With a height of 600 the viewport starts at y 600 and spans -600, so clip-space y = 1 lands on
  // the top row.
  VkViewport viewport{0, h, w, -h, 0, 1};
  vkCmdSetViewport(commands, 0, 1, &viewport);
  VkRect2D scissor = rendering.renderArea;
  vkCmdSetScissor(commands, 0, 1, &scissor);
  encoder.setDepthStencilState({});  // no depth test until a pass asks for one
  return encoder;
}

void CommandBuffer::addCompletedHandler(std::function<void(CommandBuffer&)> handler) {
  std::lock_guard lock(mutex_);
  handlers_.push_back(std::move(handler));
}

void CommandBuffer::presentDrawable(std::shared_ptr<Drawable> drawable) {
  if (!drawable || !recording()) return;
  // One drawable per buffer: a second fails the buffer rather than replacing the first.
  if (drawable_) {
    fail("a second drawable was given to one command buffer");
    return;
  }
  retain(drawable);
  drawable_ = std::move(drawable);
}

void CommandBuffer::commit() {
  {
    std::lock_guard lock(mutex_);
    // A second commit returns here without effect.
    if (status_ != Status::notEnqueued) return;
  }
  // An open encoder fails the buffer, but commit goes on, so the buffer is still enqueued.
  if (encoding_) fail("committed while an encoder was still open");
  if (recording()) {
    VkCommandBuffer commands = recorder_->commands();
    // The drawable's texture is moved to the layout for presenting after all encoded work.
    if (drawable_) drawable_->texture()->enterPresentLayout(commands);
    if (timestamps_)
      vkCmdWriteTimestamp(commands, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, recorder_->timestamps(),
                          1);
    hostBarrier(commands);
    if (VkResult r = vkEndCommandBuffer(commands); r != VK_SUCCESS)
      fail(vulkanError("vkEndCommandBuffer", r).reason);
  }
  bool ok;
  {
    std::lock_guard lock(mutex_);
    ok = error_.empty();
    status_ = Status::committed;
  }
  // The completion thread lets go of drawable_ once the work is done,
  // possibly before enqueue returns here.
  const std::shared_ptr<Drawable> drawable = drawable_;
  std::optional<Presentation> presentation;
  if (drawable && ok) presentation = drawable->presentation();
  // A failed buffer is still enqueued, with VK_NULL_HANDLE in place of its commands.
  VkResult r = device_->enqueue(shared_from_this(), ok ? recorder_->commands() : VK_NULL_HANDLE,
                                recorder_->fence(), presentation ? &*presentation : nullptr);
  if (presentation) drawable->presented(*presentation);
  if (r != VK_SUCCESS) fail(vulkanError("vkQueueSubmit", r).reason);
}

void CommandBuffer::submitted(bool ok) {
  std::lock_guard lock(mutex_);
  // submitted_ tells finish whether to wait on the fence; when false, finish skips the wait and
  // records an error.
  submitted_ = ok;
}

// Runs on the completion thread, in submission order.
void CommandBuffer::finish() {
  std::string failure;
  std::optional<double> start, end;
  bool submitted;
  {
    std::lock_guard lock(mutex_);
    submitted = submitted_;
  }
  bool reusable = true;
  if (submitted) {
    VkFence fence = recorder_->fence();
    // UINT64_MAX waits with no timeout.
    if (VkResult r = vkWaitForFences(device_->vk(), 1, &fence, VK_TRUE, UINT64_MAX);
        r != VK_SUCCESS) {
      failure = vulkanError("vkWaitForFences", r).reason;
      // The device may still be using the recorder's objects.
      recorder_->abandon();
      reusable = false;
    } else if (timestamps_) {
      uint64_t ticks[2] = {0, 0};
      // WAIT_BIT blocks until both timestamps are ready; on any other result start_ and end_ keep
      // their earlier values.
      VkResult q = vkGetQueryPoolResults(device_->vk(), recorder_->timestamps(), 0, 2,
                                         sizeof(ticks), ticks, sizeof(uint64_t),
                                         VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
      if (q == VK_SUCCESS) {
        start = device_->timestampSeconds(ticks[0]);
        end = device_->timestampSeconds(ticks[1]);
      }
    }
  }
  std::vector<std::function<void(CommandBuffer&)>> handlers;
  {
    std::lock_guard lock(mutex_);
    if (!failure.empty() && error_.empty()) error_ = failure;
    // A buffer that never reached the queue ends with an error even when nothing else failed.
    if (!submitted && error_.empty()) error_ = "the command buffer was not submitted";
    status_ = error_.empty() ? Status::completed : Status::error;
    if (status_ == Status::completed && start && end) {
      start_ = *start;
      end_ = *end;
    }
    // Handlers are swapped out under the lock and run without it, so a handler may call the locked
    // getters.
    handlers.swap(handlers_);
  }
  for (auto& handler : handlers) handler(*this);
  // What the work used, handlers included, is let go before waiters wake:
  // once waitUntilCompleted returns, the buffer holds nothing of theirs.
  handlers.clear();
  std::vector<std::shared_ptr<const void>> released;
  {
    std::lock_guard lock(mutex_);
    released.swap(retained_);
    // The drawable holds its swapchain, which its surface's owner must be
    // able to see go once this buffer's wait has returned.
    released.push_back(std::move(drawable_));
  }
  // Releasing outside the lock means destructors run here without holding mutex_.
  released.clear();
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  done_.notify_all();
  // Only a recorder whose fence wait succeeded goes back to the pool.
  if (reusable)
    recorders_->give(std::move(recorder_));
  else
    recorder_.reset();
}

Result<Done> CommandBuffer::waitUntilCompleted() { return waitFor(std::nullopt); }

Result<Done> CommandBuffer::waitUntilCompleted(double timeoutSeconds) {
  // A timeout of zero or less becomes 0, so the wait only checks whether the buffer has finished.
  return waitFor(timeoutSeconds > 0 ? timeoutSeconds : 0.0);
}

Result<Done> CommandBuffer::waitFor(std::optional<double> timeoutSeconds) {
  std::unique_lock lock(mutex_);
  if (status_ == Status::notEnqueued) return Error{"the command buffer was not committed"};
  if (finished_) return Done{};
  if (device_->onCompletionThread())
    return Error{
        "waitUntilCompleted was called from a completion handler, which would wait for "
        "itself"};
  if (!timeoutSeconds) {
    done_.wait(lock, [&] { return finished_; });
    return Done{};
  }
  if (!done_.wait_for(lock, std::chrono::duration<double>(*timeoutSeconds),
                      [&] { return finished_; }))
    return Error{"the command buffer did not complete within " +
                 std::to_string(std::llround(*timeoutSeconds * 1000)) + " ms"};
  return Done{};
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
