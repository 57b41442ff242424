#include "extended/gpu_work.h"

#include <cstdio>

#include "gpu/command.h"
#include "gpu/device.h"
#include "gpu/library.h"
#include "gpu/pipeline.h"

namespace ostvale::extended {

bool commitAndWait(gpu::CommandBuffer& commandBuffer, double waitSeconds) {
  commandBuffer.commit();
  if (!commandBuffer.waitUntilCompleted(waitSeconds)) return false;
  return commandBuffer.status() == gpu::CommandBuffer::Status::completed;
}

bool dispatchCompute(gpu::CommandQueue& queue, const ComputeEncode& encode, double waitSeconds) {
  auto commandBuffer = queue.commandBuffer();
  if (!commandBuffer) return false;
  auto encoder = (*commandBuffer)->computeCommandEncoder();
  if (!encoder) return false;
  encode(encoder);
  encoder.endEncoding();
  return commitAndWait(**commandBuffer, waitSeconds);
}

std::shared_ptr<gpu::ComputePipeline> computePipeline(gpu::Device& device,
                                                      const gpu::Library& library,
                                                      std::string_view name) {
  auto function = library.newFunction(name);
  if (!function) return nullptr;
  auto pipeline = device.newComputePipeline(*function);
  return pipeline ? *pipeline : nullptr;
}

void writeShaderBuildFailure(std::string_view prefix, std::string_view error) {
  std::string line(prefix);
  for (char c : error) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace ostvale::extended
