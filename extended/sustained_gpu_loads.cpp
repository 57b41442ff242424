#include "extended/sustained_load.h"

namespace ostvale::extended {

// The GEMM and device-read loads need the GPU layer's storage-buffer windows
// and copy encoder; until they are built here, no load runs and the caller
// reports both absent with the not-dispatched reason.
SustainedLoadResult runSustainedGpuLoads(gpu::Device& /*device*/, gpu::CommandQueue& /*queue*/,
                                         const core::ProgressFn& /*progress*/,
                                         const SustainedLoadConfig& /*config*/) {
  return {};
}

}  // namespace ostvale::extended
