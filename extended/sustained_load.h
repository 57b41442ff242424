#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/gpu_bench.h"
#include "core/phases.h"
#include "extended/gpu_work.h"
#include "extended/platform_texts.h"
#include "platform/clock.h"

namespace ostvale::gpu {
class CommandQueue;
class Device;
}  // namespace ostvale::gpu

namespace ostvale::extended {

// kSustainedNoDeviceReason and kSustainedShaderBuildMessage: extended/platform_texts.h.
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
  // GEMM load: mmaLoop threadgroups (of 32 threads) and iterations per dispatch.
  uint32_t gemmThreadgroups = 8192;
  uint32_t gemmIterations = 512;
  // Device-read load: the bytes streamRead reads per dispatch, a multiple of
  // 128 (eight float4 per thread) and at least 128 KiB (1024 threads).
  uint64_t readBytes = 536870912;
  double waitSeconds = kGpuWaitSeconds;  // for each command buffer
  std::function<double()> clock = platform::now;
  std::string_view source = core::shaderSource();  // the core kernels
};

// The windowed loop of a load: dispatches back to back for `loadSeconds`,
// cutting the work into samples of at least `windowSeconds` each, every
// sample being its work over its time. Absent when a dispatch fails (it
// returns false), with fewer than `minWindows` samples, or a burst not above
// 0. The triple is (burst / 1e9, sustained / 1e9, drop percent).
std::optional<LoadTriple> windowedLoad(double workPerDispatch,
                                       const std::function<bool()>& dispatch,
                                       const SustainedLoadConfig& config);

// The GEMM load (mmaLoop) and the device-read load (streamRead over one
// large buffer, its partial sums checked afterwards) on an open device and
// queue, each through `windowedLoad`. Reports within 0.1 when the GEMM load
// starts, 0.55 when the read load starts and 1 when the read stage ends.
// `reason` is set only when neither load could start (the shader library
// failed to compile, with a line on standard error); the caller names the
// case where both ran and failed.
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
