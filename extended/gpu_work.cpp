/*
 * Passes the encode callback to gpu::dispatchCompute with a value-initialized third argument and
 * returns only whether the work completed.
 */
#include "extended/gpu_work.h"

#include "gpu/command.h"

namespace ostvale::extended {

bool dispatchCompute(gpu::CommandQueue& queue, const ComputeEncode& encode, double waitSeconds) {
  return gpu::dispatchCompute(queue, encode, {}, waitSeconds).completed;
}

}  // namespace ostvale::extended
