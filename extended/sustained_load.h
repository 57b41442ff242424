#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/phases.h"
#include "platform/clock.h"

namespace ostvale::gpu {
class CommandQueue;
class Device;
}  // namespace ostvale::gpu

namespace ostvale::extended {

inline constexpr const char* kSustainedNoDeviceReason =
    "no Vulkan device is available for the sustained load";
// Written to standard error, followed by the compiler's message, when the
// loads' shader library does not compile.
inline constexpr const char* kSustainedShaderBuildMessage =
    "sustained: Vulkan shader build failed: ";
inline constexpr const char* kSustainedShaderBuildReason =
    "the GPU shader library failed to compile";
// Written to standard error when the read load's partial sums are wrong.
inline constexpr const char* kSustainedReadMismatchMessage =
    "sustained read: partial sums did not match the seeded reference\n";
inline constexpr const char* kSustainedNotDispatchedReason =
    "the sustained GPU load could not be dispatched on this device";

// One GPU load's figures: the mean rate of its first and of its last windows
// (GFLOP/s or GB/s) and the drop between them in percent.
struct LoadTriple {
  double burst = 0;
  double sustained = 0;
  double drop = 0;
};

struct SustainedLoadResult {
  std::optional<LoadTriple> gemm;  // GFLOP/s
  std::optional<LoadTriple> read;  // decimal GB/s
  std::optional<std::string> reason;
};

struct SustainedLoadConfig {
  double loadSeconds = 60;      // each load's windowed loop
  double windowSeconds = 1;     // one rate sample
  double minTailSeconds = 0.5;  // a shorter last window is dropped
  int minWindows = 20;          // fewer samples make the load absent
  int edgeWindows = 10;         // burst = mean of the first, sustained = of the last
  int warmupDispatches = 8;
  std::function<double()> clock = platform::now;
};

// The windowed loop of a load: dispatches back to back for `loadSeconds`,
// cutting the work into samples of at least `windowSeconds` each, every
// sample being its work over its time. Absent when a dispatch fails (it
// returns false), with fewer than `minWindows` samples, or a burst not above
// 0. The triple is (burst / 1e9, sustained / 1e9, drop percent).
std::optional<LoadTriple> windowedLoad(double workPerDispatch,
                                       const std::function<bool()>& dispatch,
                                       const SustainedLoadConfig& config);

// The GEMM load and the device-read load on an open device and queue, each
// through `windowedLoad`. Reports its own (sustained, within) steps. `reason`
// is set only when neither load could start (the shader library failed to
// compile); the caller names the case where both ran and failed.
SustainedLoadResult runSustainedGpuLoads(gpu::Device& device, gpu::CommandQueue& queue,
                                         const core::ProgressFn& progress,
                                         const SustainedLoadConfig& config);

// Opens the default device and runs the GPU loads. Both loads absent with a
// reason when there is no device, when the library does not compile, or when
// neither load could be dispatched. The seed is not used: the loads have no
// seeded data.
SustainedLoadResult runSustainedLoad(uint64_t seed, const core::ProgressFn& progress,
                                     const SustainedLoadConfig& config = {});

}  // namespace ostvale::extended
