#pragma once

// Work in one call: pipelines looked up by function name, a
// command buffer committed and waited for, buffers filled by the device,
// and one dispatch in a command buffer of its own.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "gpu/buffer.h"
#include "gpu/command.h"
#include "gpu/device.h"
#include "gpu/library.h"
#include "gpu/pipeline.h"

namespace ostvale::gpu {

// The compute pipeline of function `name`; null when the library has no
// such function or the pipeline cannot be built.
std::shared_ptr<ComputePipeline> computePipeline(Device& device, const Library& library,
                                                 std::string_view name);

// Commits `commandBuffer` and waits for it: at most `waitSeconds` when given
// (a late buffer counts as failed and finishes on its own). True when it
// completed without error.
bool commitAndWait(CommandBuffer& commandBuffer, std::optional<double> waitSeconds = std::nullopt);

// The render pipeline of vertex function `vertex` and fragment function
// `fragment`, drawing into `colorFormat` with `blending` (none: off) and a
// `depthFormat` attachment (none: no depth); null when either function is
// missing or the pipeline cannot be built.
std::shared_ptr<RenderPipeline> renderPipeline(
    Device& device, const Library& library, std::string_view vertex, std::string_view fragment,
    PixelFormat colorFormat = PixelFormat::bgra8Unorm,
    std::optional<BlendState> blending = std::nullopt,
    std::optional<PixelFormat> depthFormat = std::nullopt);

// Sets every 4-byte word of `buffer` to `word` (a float's bits, for
// example) on the device through `queue`, committed and waited for: at most
// `waitSeconds` when given. Data a kernel reads for a memory figure are
// written this way into a private buffer, never through the host.
Result<Done> fillWords(CommandQueue& queue, const std::shared_ptr<Buffer>& buffer, uint32_t word,
                       std::optional<double> waitSeconds = std::nullopt);

// A private buffer holding a copy of `bytes`, copied in by the device from a
// shared staging buffer through `queue` and waited for; the staging buffer
// is released on return.
Result<std::shared_ptr<Buffer>> newPrivateBuffer(Device& device, CommandQueue& queue,
                                                 const void* bytes, uint64_t length);

using ComputeEncode = std::function<void(ComputeCommandEncoder&)>;

// What became of one dispatch.
struct DispatchOutcome {
  bool made = false;       // a command buffer and an encoder could be made
  bool completed = false;  // and the work completed without error (in time)
  // Its GPU seconds, when the buffer kept timestamps, completed, and its end
  // lies after its start.
  std::optional<double> seconds;
};

// One command buffer made with `descriptor`, one compute encoder filled by
// `encode`, committed and waited for: at most `waitSeconds` when given (a
// late buffer counts as not completed and finishes on its own).
DispatchOutcome dispatchCompute(CommandQueue& queue, const ComputeEncode& encode,
                                const CommandBufferDescriptor& descriptor = {},
                                std::optional<double> waitSeconds = std::nullopt);

}  // namespace ostvale::gpu
