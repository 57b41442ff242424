#include "core/gpu_bench.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/timing.h"
#include "gpu/buffer.h"
#include "gpu/command.h"
#include "gpu/device.h"
#include "gpu/library.h"
#include "gpu/pipeline.h"
#include "shaders/embedded.h"

namespace ostvale::core {
namespace {

// The first words of the one line written to standard error when the
// kernels do not compile.
constexpr const char* kShaderBuildFailed = "Vulkan shader build failed: ";

// The matrix test's output buffer, as large as the program has always made it.
constexpr uint64_t kMatmulOutputBytes = 1048576;
constexpr uint32_t kMatmulThreadgroup = 32;

using Encode = std::function<void(gpu::ComputeCommandEncoder&)>;

// One timed unit: a command buffer with one dispatch, committed and waited
// for; its GPU time, or nothing when it did not run or kept no time.
std::optional<double> timedDispatch(gpu::CommandQueue& queue, const Encode& encode) {
  auto made = queue.commandBuffer({.timestamps = true});
  if (!made) return std::nullopt;
  gpu::CommandBuffer& commandBuffer = **made;
  auto encoder = commandBuffer.computeCommandEncoder();
  if (!encoder) return std::nullopt;
  encode(encoder);
  encoder.endEncoding();
  commandBuffer.commit();
  if (!commandBuffer.waitUntilCompleted()) return std::nullopt;
  if (commandBuffer.status() != gpu::CommandBuffer::Status::completed) return std::nullopt;
  double seconds = commandBuffer.gpuEndTime() - commandBuffer.gpuStartTime();
  if (!(seconds > 0)) return std::nullopt;
  return seconds;
}

std::string oneLine(std::string text) {
  for (char& ch : text)
    if (ch == '\n' || ch == '\r') ch = ' ';
  return text;
}

struct Kernel {
  std::shared_ptr<gpu::ComputePipeline> pipeline;
};

std::optional<Kernel> kernel(gpu::Device& device, const gpu::Library& library, const char* name) {
  auto function = library.newFunction(name);
  if (!function) return std::nullopt;
  auto pipeline = device.newComputePipeline(*function);
  if (!pipeline) return std::nullopt;
  return Kernel{*pipeline};
}

}  // namespace

std::string_view shaderSource() {
  return shaders::find("core_kernels.comp").value_or(std::string_view());
}

std::optional<GPUResults> runGPU(const ProgressFn& progress, const GPUTestConfig& config) {
  auto report = [&](BenchPhase phase, double within) {
    if (progress) progress(BenchProgress{phase, within, std::nullopt});
  };
  auto deviceResult = gpu::Device::systemDefault();
  if (!deviceResult) return std::nullopt;
  gpu::Device& device = **deviceResult;
  auto library = device.newLibrary(config.source);
  if (!library) {
    std::string line = std::string(kShaderBuildFailed) + oneLine(library.error()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return std::nullopt;
  }
  auto queueResult = device.newCommandQueue();
  if (!queueResult) return std::nullopt;
  gpu::CommandQueue& queue = **queueResult;

  const double fmaWork = double(config.fmaThreads) * config.iterations * 16 * 2 / 1e9;
  const double mmaWork = double(config.mmaThreadgroups) * config.iterations * 4 * 1024 / 1e9;
  const double copyWork = 2.0 * double(config.copyBytes) / 1e9;
  const uint32_t iterations = config.iterations;

  auto run = [&](BenchPhase phase, const Encode& encode) {
    return measure(
        config.warmup, config.samples, config.targetSeconds,
        [&](int done, int samples) { report(phase, double(done) / samples); },
        [&] { return timedDispatch(queue, encode); });
  };
  auto fmaEncode = [&](const Kernel& k, const std::shared_ptr<gpu::Buffer>& out) -> Encode {
    return [&k, out, &config, &iterations](gpu::ComputeCommandEncoder& encoder) {
      encoder.setComputePipelineState(k.pipeline);
      encoder.setBuffer(out, 0, 0);
      encoder.setBytes(&iterations, sizeof(iterations), 1);
      encoder.dispatchThreads(config.fmaThreads, config.fmaThreadgroup);
    };
  };

  GPUResults results;
  results.deviceName = device.name();

  report(BenchPhase::gpuFP32, 0);
  auto fma = kernel(device, **library, "fmaLoop");
  auto fmaOut = device.newBuffer(uint64_t{config.fmaThreads} * sizeof(float),
                                 gpu::StorageMode::privateStorage);
  if (!fma || !fmaOut) return std::nullopt;
  auto fp32 = run(BenchPhase::gpuFP32, fmaEncode(*fma, *fmaOut));
  if (!fp32) return std::nullopt;
  results.fp32 = fp32->throughput(fmaWork);

  report(BenchPhase::gpuFP16, 0);
  if (auto half = kernel(device, **library, "fmaHalfLoop")) {
    if (auto fp16 = run(BenchPhase::gpuFP16, fmaEncode(*half, *fmaOut)))
      results.fp16 = fp16->throughput(fmaWork);
  }

  report(BenchPhase::gpuMatmul, 0);
  auto mma = kernel(device, **library, "mmaLoop");
  auto mmaOut =
      device.newBuffer(std::max<uint64_t>(kMatmulOutputBytes, uint64_t{config.mmaThreadgroups} * 4),
                       gpu::StorageMode::privateStorage);
  if (mma && mmaOut) {
    results.hasMatrixUnits = true;
    auto timings = run(BenchPhase::gpuMatmul, [&](gpu::ComputeCommandEncoder& encoder) {
      encoder.setComputePipelineState(mma->pipeline);
      encoder.setBuffer(*mmaOut, 0, 0);
      encoder.setBytes(&iterations, sizeof(iterations), 1);
      encoder.dispatchThreadgroups(config.mmaThreadgroups, kMatmulThreadgroup);
    });
    if (timings) results.matmul = timings->throughput(mmaWork);
  }

  report(BenchPhase::gpuCopy, 0);
  auto copy = kernel(device, **library, "copyFloat4");
  auto copyIn = device.newBuffer(config.copyBytes, gpu::StorageMode::shared);
  auto copyOut = device.newBuffer(config.copyBytes, gpu::StorageMode::shared);
  if (copy && copyIn && copyOut) {
    std::memset((*copyIn)->contents(), 1, config.copyBytes);
    auto timings = run(BenchPhase::gpuCopy, [&](gpu::ComputeCommandEncoder& encoder) {
      encoder.setComputePipelineState(copy->pipeline);
      encoder.setBuffer(*copyIn, 0, 0);
      encoder.setBuffer(*copyOut, 0, 1);
      encoder.dispatchThreads(config.copyBytes / 16, 256);
    });
    if (timings) results.copy = timings->throughput(copyWork);
  }
  return results;
}

}  // namespace ostvale::core
