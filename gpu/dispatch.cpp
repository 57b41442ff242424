#include "gpu/dispatch.h"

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
  const bool waited = waitSeconds ? bool(commandBuffer.waitUntilCompleted(*waitSeconds))
                                  : bool(commandBuffer.waitUntilCompleted());
  return waited && commandBuffer.status() == CommandBuffer::Status::completed;
}

DispatchOutcome dispatchCompute(CommandQueue& queue, const ComputeEncode& encode,
                                const CommandBufferDescriptor& descriptor,
                                std::optional<double> waitSeconds) {
  DispatchOutcome outcome;
  auto made = queue.commandBuffer(descriptor);
  if (!made) return outcome;
  CommandBuffer& commandBuffer = **made;
  ComputeCommandEncoder encoder = commandBuffer.computeCommandEncoder();
  if (!encoder) return outcome;
  outcome.made = true;
  encode(encoder);
  encoder.endEncoding();
  outcome.completed = commitAndWait(commandBuffer, waitSeconds);
  if (outcome.completed && descriptor.timestamps) {
    const double seconds = commandBuffer.gpuEndTime() - commandBuffer.gpuStartTime();
    if (seconds > 0) outcome.seconds = seconds;
  }
  return outcome;
}

}  // namespace ostvale::gpu
