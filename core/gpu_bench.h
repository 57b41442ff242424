#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core/phases.h"
#include "gpu/result.h"

namespace ostvale::gpu {
class Buffer;
class Device;
}  // namespace ostvale::gpu

namespace ostvale::core {

// The GLSL text of the six core kernels (shaders/core_kernels.comp): the base
// test times four of them; the extended suite compiles it again.
std::string_view shaderSource();

// mmaLoop's fixed shape: threadgroups of one SIMD group of 32 threads, each
// doing four 8x8x8 multiply-accumulates (4 x 1024 flops) per iteration, and
// writing one float. Its output buffer is never smaller than 1 MiB.
inline constexpr uint32_t kMmaLoopThreadgroupSize = 32;
inline constexpr double kMmaLoopFlopsPerIteration = 4 * 1024;
inline constexpr uint64_t mmaLoopOutputBytes(uint64_t threadgroups) {
  return std::max<uint64_t>(1048576, threadgroups * sizeof(float));
}
// mmaLoop reads its zero, one float word of 0, from the buffer bound at this
// index: a value in memory, which no driver can write into the kernel when
// it compiles it for a dispatch.
inline constexpr uint32_t kMmaLoopZeroIndex = 2;
// A shared buffer holding mmaLoop's zero word.
gpu::Result<std::shared_ptr<gpu::Buffer>> newMmaLoopZeroWord(gpu::Device& device);

// Writes `prefix` and the compiler's message as one line to standard error:
// what a test writes when its kernels do not compile.
void writeShaderBuildFailure(std::string_view prefix, std::string_view error);

// Sizes of the GPU base test. The defaults are the program's; tests shrink
// them so that a run on a software device takes seconds.
struct GPUTestConfig {
  uint32_t fmaThreads = 1048576;  // fmaLoop and fmaHalfLoop grid
  uint32_t fmaThreadgroup = 256;
  uint32_t iterations = 2048;       // of fmaLoop, fmaHalfLoop and mmaLoop
  uint32_t mmaThreadgroups = 8192;  // of 32 threads each
  uint64_t copyBytes = 536870912;   // each of the two copy buffers
  int warmup = 1;
  int samples = 3;
  double targetSeconds = 1.7;
  std::string_view source = shaderSource();
};

// Single- and half-precision multiply-add rates, the matrix multiply-
// accumulate rate and the device copy bandwidth of the default device.
// Absent without a device, when the kernels do not compile, or when the
// single-precision measurement fails.
std::optional<GPUResults> runGPU(const ProgressFn& progress, const GPUTestConfig& config = {});

}  // namespace ostvale::core
