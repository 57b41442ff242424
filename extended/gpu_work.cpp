#include "extended/gpu_work.h"

#include "gpu/command.h"

namespace ostvale::extended {

bool commitAndWait(gpu::CommandBuffer& commandBuffer, double waitSeconds) {
  commandBuffer.commit();
  if (!commandBuffer.waitUntilCompleted(waitSeconds)) return false;
  return commandBuffer.status() == gpu::CommandBuffer::Status::completed;
}

bool dispatchCompute(gpu::CommandQueue& queue, const ComputeEncode& encode, double waitSeconds) {
  return gpu::dispatchCompute(queue, encode, {}, waitSeconds).completed;
}

}  // namespace ostvale::extended
