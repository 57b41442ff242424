#pragma once

// How the extended suite's GPU tests run their work: every command buffer is
// committed and waited for with a time-out, so a device that stops
// answering fails a dispatch instead of hanging the run.

#include "gpu/dispatch.h"

namespace ostvale::extended {

// The longest the suite waits for one command buffer: far beyond the
// slowest dispatch of the suite on a software device (tens of milliseconds).
inline constexpr double kGpuWaitSeconds = 30;

using gpu::ComputeEncode;

// One command buffer with one compute encoder filled by `encode`, committed
// and waited for. False when no command buffer or encoder could be made, or
// the work failed or did not complete in time.
bool dispatchCompute(gpu::CommandQueue& queue, const ComputeEncode& encode, double waitSeconds);

}  // namespace ostvale::extended
