/*
 * Wraps the layer's multi-step work into single calls that answer yes or no: pipelines looked up
 * by function name, a commit-and-wait with an optional time limit, device-side fills and staged
 * uploads, and one-shot compute dispatches. Each helper that runs work makes its own command
 * buffer on the given queue, encodes, ends encoding, commits and then blocks. On the completion
 * thread their waits are refused, so they report failure. Pipeline lookups collapse errors to
 * null, while the blit helpers keep the command buffer's error text.
 */
#include "gpu/dispatch.h"

#include <string>

namespace ostvale::gpu {

std::shared_ptr<ComputePipeline> computePipeline(Device& device, const Library& library,
                                                 std::string_view name) {
  auto function = library.newFunction(name);
  if (!function) return nullptr;
  auto pipeline = device.newComputePipeline(*function);
  return pipeline ? *pipeline : nullptr;
}

std::shared_ptr<RenderPipeline> renderPipeline(Device& device, const Library& library,
                                               std::string_view vertex, std::string_view fragment,
                                               PixelFormat colorFormat,
                                               std::optional<BlendState> blending,
                                               std::optional<PixelFormat> depthFormat) {
  auto vertexFunction = library.newFunction(vertex, FunctionStage::vertex);
  auto fragmentFunction = library.newFunction(fragment, FunctionStage::fragment);
  if (!vertexFunction || !fragmentFunction) return nullptr;
  auto pipeline = device.newRenderPipeline(
      {*vertexFunction, *fragmentFunction, colorFormat, blending, depthFormat});
  return pipeline ? *pipeline : nullptr;
}

bool commitAndWait(CommandBuffer& commandBuffer, std::optional<double> waitSeconds) {
  commandBuffer.commit();
  // The bool of the wait's Result is false when the wait was refused or ran past the limit; status
  // is checked as well because a buffer can complete with an error.
  const bool waited = waitSeconds ? bool(commandBuffer.waitUntilCompleted(*waitSeconds))
                                  : bool(commandBuffer.waitUntilCompleted());
  return waited && commandBuffer.status() == CommandBuffer::Status::completed;
}

namespace {

// Runs one blit encoder filled by `encode` on `queue`, committed and waited for.
Result<Done> blitAndWait(CommandQueue& queue,
                         const std::function<void(BlitCommandEncoder&)>& encode,
                         std::optional<double> waitSeconds = std::nullopt) {
  auto made = queue.commandBuffer();
  if (!made) return Error{made.error()};
  // The Result holds the shared_ptr, so this reference stays valid until return.
  CommandBuffer& commandBuffer = **made;
  BlitCommandEncoder blit = commandBuffer.blitCommandEncoder();
  encode(blit);
  blit.endEncoding();
  if (!commitAndWait(commandBuffer, waitSeconds)) {
    const std::string reason = commandBuffer.error();
    return Error{"the device could not fill the buffer" + (reason.empty() ? "" : ": " + reason)};
  }
  return Done{};
}

}  // namespace

Result<Done> fillWords(CommandQueue& queue, const std::shared_ptr<Buffer>& buffer, uint32_t word,
                       std::optional<double> waitSeconds) {
  // A null buffer is passed on with length 0 rather than dereferenced.
  const uint64_t length = buffer ? buffer->length() : 0;
  return blitAndWait(
      queue, [&](BlitCommandEncoder& blit) { blit.fillWords(buffer, 0, length, word); },
      waitSeconds);
}

Result<std::shared_ptr<Buffer>> newPrivateBuffer(Device& device, CommandQueue& queue,
                                                 const void* bytes, uint64_t length) {
  auto staging = device.newBuffer(bytes, length, StorageMode::shared);
  // Returned as is: the Result already carries the error.
  if (!staging) return staging;
  auto buffer = device.newBuffer(length, StorageMode::privateStorage);
  if (!buffer) return buffer;
  // The staging buffer stays alive in `staging` until after the wait, so it outlasts the copy.
  auto copied = blitAndWait(queue, [&](BlitCommandEncoder& blit) {
    blit.copyFromBuffer(*staging, 0, *buffer, 0, length);
  });
  if (!copied) return Error{copied.error()};
  return buffer;
}

DispatchOutcome dispatchCompute(CommandQueue& queue, const ComputeEncode& encode,
                                const CommandBufferDescriptor& descriptor,
                                std::optional<double> waitSeconds) {
  DispatchOutcome outcome;
  auto made = queue.commandBuffer(descriptor);
  // A failed commandBuffer() or encoder leaves made false and commits nothing.
  if (!made) return outcome;
  CommandBuffer& commandBuffer = **made;
  ComputeCommandEncoder encoder = commandBuffer.computeCommandEncoder();
  if (!encoder) return outcome;
  outcome.made = true;
  encode(encoder);
  encoder.endEncoding();
  outcome.completed = commitAndWait(commandBuffer, waitSeconds);
  // Times are read only when the buffer asked for timestamps and completed; a zero or negative
  // span leaves seconds empty.
  if (outcome.completed && descriptor.timestamps) {
    const double seconds = commandBuffer.gpuEndTime() - commandBuffer.gpuStartTime();
    if (seconds > 0) outcome.seconds = seconds;
  }
  return outcome;
}

}  // namespace ostvale::gpu
