/*
 * Times four compute kernels on the system's default GPU and turns each time into a rate. runGPU
 * opens the device, compiles the shader text in config.source into one library and makes a command
 * queue. For each kernel it then builds a pipeline and buffers and hands an encoding closure to
 * `run`, which feeds measure with timestamped dispatches. The single-precision section is
 * required. The half-precision, matrix and copy sections each leave their field unset when a
 * pipeline, a buffer or the timing is missing.
 */
#include "core/gpu_bench.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/timing.h"
#include "gpu/buffer.h"
#include "gpu/dispatch.h"
#include "shaders/embedded.h"

namespace ostvale::core {
namespace {

// The first words of the one line written to standard error when the
// kernels do not compile.
constexpr const char* kShaderBuildFailed = "Vulkan shader build failed: ";

}  // namespace

std::string_view shaderSource() {
  // An empty view when the embedded set holds no file by this name.
  return shaders::find("core_kernels.comp").value_or(std::string_view());
}

gpu::Result<std::shared_ptr<gpu::Buffer>> newMmaLoopZeroWord(gpu::Device& device) {
  const float zero = 0;
  return device.newBuffer(&zero, sizeof(zero), gpu::StorageMode::shared);
}

void writeShaderBuildFailure(std::string_view prefix, std::string_view error) {
  std::string line(prefix);
  // Newlines and carriage returns become spaces, so a compiler log such as "a\nb" prints as "a b"
  // on one line.
  for (char c : error) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::optional<GPUResults> runGPU(const ProgressFn& progress, const GPUTestConfig& config) {
  auto report = [&](BenchPhase phase, double within) {
    if (progress) progress(BenchProgress{phase, within, std::nullopt});
  };
  auto deviceResult = gpu::Device::systemDefault();
  // Only a compile failure is written out; a missing device or queue ends the test silently.
  if (!deviceResult) return std::nullopt;
  gpu::Device& device = **deviceResult;
  auto library = device.newLibrary(config.source);
  if (!library) {
    writeShaderBuildFailure(kShaderBuildFailed, library.error());
    return std::nullopt;
  }
  auto queueResult = device.newCommandQueue();
  if (!queueResult) return std::nullopt;
  gpu::CommandQueue& queue = **queueResult;

  // With the defaults, 1048576 threads × 2048 iterations × 32 / 1e9 ≈ 68.72, the Gflop count of
  // one dispatch; the FP16 section reuses it.
  const double fmaWork = double(config.fmaThreads) * config.iterations * 16 * 2 / 1e9;
  // With the defaults, 8192 × 2048 × 4096 / 1e9 ≈ 68.72, the same work per dispatch as the FP32
  // section.
  const double mmaWork =
      double(config.mmaThreadgroups) * config.iterations * kMmaLoopFlopsPerIteration / 1e9;
  // Each copy pass reads and writes copyBytes, so the default 536870912 counts as about 1.074 GB
  // moved.
  const double copyWork = 2.0 * double(config.copyBytes) / 1e9;
  const uint32_t iterations = config.iterations;

  // Every section is timed through measure with the same warmup, sample count and target seconds;
  // its callback turns done/samples into the phase's share, e.g. 2 of 3 reports 0.667.
  auto run = [&](BenchPhase phase, const gpu::ComputeEncode& encode) {
    return measure(
        config.warmup, config.samples, config.targetSeconds,
        [&](int done, int samples) { report(phase, double(done) / samples); },
        [&] { return gpu::dispatchCompute(queue, encode, {.timestamps = true}).seconds; });
  };
  auto fmaEncode = [&](const std::shared_ptr<gpu::ComputePipeline>& pipeline,
                       const std::shared_ptr<gpu::Buffer>& out) -> gpu::ComputeEncode {
    // The closure copies the pipeline and buffer pointers but refers to config and iterations,
    // which live until runGPU returns.
    return [pipeline, out, &config, &iterations](gpu::ComputeCommandEncoder& encoder) {
      encoder.setComputePipelineState(pipeline);
      encoder.setBuffer(out, 0, 0);
      encoder.setBytes(&iterations, sizeof(iterations), 1);
      encoder.dispatchThreads(config.fmaThreads, config.fmaThreadgroup);
    };
  };

  GPUResults results;
  results.deviceName = device.name();

  report(BenchPhase::gpuFP32, 0);
  auto fma = gpu::computePipeline(device, **library, "fmaLoop");
  auto fmaOut = device.newBuffer(uint64_t{config.fmaThreads} * sizeof(float),
                                 gpu::StorageMode::privateStorage);
  // Without the FP32 pipeline or its output buffer the whole GPU result is absent, unlike the
  // later sections.
  if (!fma || !fmaOut) return std::nullopt;
  auto fp32 = run(BenchPhase::gpuFP32, fmaEncode(fma, *fmaOut));
  if (!fp32) return std::nullopt;
  results.fp32 = fp32->throughput(fmaWork);

  report(BenchPhase::gpuFP16, 0);
  // FP16 reuses fmaOut and fmaWork; a missing pipeline or a failed timing leaves fp16 unset.
  if (auto half = gpu::computePipeline(device, **library, "fmaHalfLoop")) {
    if (auto fp16 = run(BenchPhase::gpuFP16, fmaEncode(half, *fmaOut)))
      results.fp16 = fp16->throughput(fmaWork);
  }

  report(BenchPhase::gpuMatmul, 0);
  auto mma = gpu::computePipeline(device, **library, "mmaLoop");
  auto mmaOut = device.newBuffer(mmaLoopOutputBytes(config.mmaThreadgroups),
                                 gpu::StorageMode::privateStorage);
  auto mmaZero = newMmaLoopZeroWord(device);
  if (mma && mmaOut && mmaZero) {
    // Set as soon as the pipeline and both buffers exist, before timing, so it stays true even
    // when the timing fails.
    results.hasMatrixUnits = true;
    auto timings = run(BenchPhase::gpuMatmul, [&](gpu::ComputeCommandEncoder& encoder) {
      encoder.setComputePipelineState(mma);
      encoder.setBuffer(*mmaOut, 0, 0);
      encoder.setBuffer(*mmaZero, 0, kMmaLoopZeroIndex);
      encoder.setBytes(&iterations, sizeof(iterations), 1);
      // Dispatched by threadgroup count rather than thread count: 8192 groups of 32 threads with
      // the defaults.
      encoder.dispatchThreadgroups(config.mmaThreadgroups, kMmaLoopThreadgroupSize);
    });
    if (timings) results.matmul = timings->throughput(mmaWork);
  }

  report(BenchPhase::gpuCopy, 0);
  auto copy = gpu::computePipeline(device, **library, "copyFloat4");
  auto copyIn = device.newBuffer(config.copyBytes, gpu::StorageMode::shared);
  auto copyOut = device.newBuffer(config.copyBytes, gpu::StorageMode::shared);
  if (copy && copyIn && copyOut) {
    // Every source byte is set to 1 before timing.
    std::memset((*copyIn)->contents(), 1, config.copyBytes);
    auto timings = run(BenchPhase::gpuCopy, [&](gpu::ComputeCommandEncoder& encoder) {
      encoder.setComputePipelineState(copy);
      encoder.setBuffer(*copyIn, 0, 0);
      encoder.setBuffer(*copyOut, 0, 1);
      // One thread per 16 bytes in groups of 256: the default 536870912 bytes gives 33554432
      // threads.
      encoder.dispatchThreads(config.copyBytes / 16, 256);
    });
    if (timings) results.copy = timings->throughput(copyWork);
  }
  return results;
}

}  // namespace ostvale::core
