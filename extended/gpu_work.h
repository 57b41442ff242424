#pragma once

// How the extended suite's GPU tests run their work: every command buffer is
// committed and waited for with a time-out, so a device that stops
// answering fails a dispatch instead of hanging the run.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ostvale::gpu {
class CommandBuffer;
class CommandQueue;
class ComputeCommandEncoder;
class ComputePipeline;
class Device;
class Library;
}  // namespace ostvale::gpu

namespace ostvale::extended {

// The longest the suite waits for one command buffer: far beyond the
// slowest dispatch of the suite on a software device (tens of milliseconds).
inline constexpr double kGpuWaitSeconds = 30;

// Commits `commandBuffer` and waits at most `waitSeconds`; true when it
// completed without error.
bool commitAndWait(gpu::CommandBuffer& commandBuffer, double waitSeconds);

using ComputeEncode = std::function<void(gpu::ComputeCommandEncoder&)>;

// One command buffer with one compute encoder filled by `encode`, committed
// and waited for. False when no command buffer or encoder could be made, or
// the work failed or did not complete in time.
bool dispatchCompute(gpu::CommandQueue& queue, const ComputeEncode& encode, double waitSeconds);

// The compute pipeline of function `name`; null when the library has no
// such function or the pipeline cannot be built.
std::shared_ptr<gpu::ComputePipeline> computePipeline(gpu::Device& device,
                                                      const gpu::Library& library,
                                                      std::string_view name);

// Writes `prefix` and the compiler's message as one line to standard error.
void writeShaderBuildFailure(std::string_view prefix, std::string_view error);

}  // namespace ostvale::extended
