/*
 * A runGPU overload that always returns no GPU results.
 */
#include "core/gpu_test.h"

namespace ostvale::core {

std::optional<GPUResults> runGPU(const ProgressFn&) { return {}; }

}  // namespace ostvale::core
