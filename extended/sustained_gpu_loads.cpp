#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "extended/sustained_load.h"
#include "gpu/buffer.h"
#include "gpu/command.h"
#include "gpu/device.h"
#include "gpu/library.h"
#include "gpu/pipeline.h"

namespace ostvale::extended {
namespace {

constexpr uint32_t kReadThreadgroupSize = 256;
constexpr uint64_t kReadSinkBytes = 16384;
// Threads below this many store their float4 partial sum.
constexpr uint64_t kReadSinkThreads = 1024;
// Each thread adds eight float4 elements of 1.0.
constexpr float kReadPartialSum = 8.0f;

// Warm-up dispatches, then the windowed loop; each dispatch is one command
// buffer with one compute pass that `encode` fills.
std::optional<LoadTriple> runLoad(gpu::CommandQueue& queue, const ComputeEncode& encode,
                                  double workPerDispatch, const SustainedLoadConfig& config) {
  auto dispatch = [&] { return dispatchCompute(queue, encode, config.waitSeconds); };
  for (int i = 0; i < config.warmupDispatches; ++i)
    if (!dispatch()) return std::nullopt;
  return windowedLoad(workPerDispatch, dispatch, config);
}

std::optional<LoadTriple> gemmLoad(gpu::Device& device, gpu::CommandQueue& queue,
                                   const gpu::Library& library, const core::ProgressFn& progress,
                                   const SustainedLoadConfig& config) {
  auto pipeline = gpu::computePipeline(device, library, "mmaLoop");
  auto output = device.newBuffer(core::mmaLoopOutputBytes(config.gemmThreadgroups),
                                 gpu::StorageMode::privateStorage);
  auto zero = core::newMmaLoopZeroWord(device);
  if (!pipeline || !output || !zero) return std::nullopt;
  progress(core::BenchProgress{core::BenchPhase::sustained, 0.1});
  // mmaLoop builds its tiles from the zero word, so the compiler can neither
  // fold the products nor merge the four accumulators.
  const uint32_t iterations = config.gemmIterations;
  const double flops =
      double(config.gemmThreadgroups) * iterations * core::kMmaLoopFlopsPerIteration;
  return runLoad(
      queue,
      [&](gpu::ComputeCommandEncoder& encoder) {
        encoder.setComputePipelineState(pipeline);
        encoder.setBuffer(*output, 0, 0);
        encoder.setBuffer(*zero, 0, core::kMmaLoopZeroIndex);
        encoder.setBytes(&iterations, sizeof(iterations), 1);
        encoder.dispatchThreadgroups(config.gemmThreadgroups, core::kMmaLoopThreadgroupSize);
      },
      flops, config);
}

// Every thread that stores a partial sum read eight float4 of 1.0.
bool partialSumsMatch(const gpu::Buffer& sink, uint64_t threads) {
  const auto* sums = static_cast<const float*>(sink.contents());
  const uint64_t floats = std::min(threads, kReadSinkThreads) * 4;
  return std::all_of(sums, sums + floats, [](float s) { return s == kReadPartialSum; });
}

std::optional<LoadTriple> readLoad(gpu::Device& device, gpu::CommandQueue& queue,
                                   const gpu::Library& library, const core::ProgressFn& progress,
                                   const SustainedLoadConfig& config) {
  auto pipeline = gpu::computePipeline(device, library, "streamRead");
  auto input = device.newBuffer(config.readBytes, gpu::StorageMode::privateStorage);
  auto sink = device.newBuffer(kReadSinkBytes, gpu::StorageMode::shared);
  if (!pipeline || !input || !sink) return std::nullopt;
  std::memset((*sink)->contents(), 0, kReadSinkBytes);
  progress(core::BenchProgress{core::BenchPhase::sustained, 0.55});
  // Ones in the device's own memory, written there: on a discrete GPU shared
  // memory is the host's, and streaming it would measure the bus. A fill
  // that fails or times out fails the load as a dispatch would.
  if (!gpu::fillWords(queue, *input, std::bit_cast<uint32_t>(1.0f), config.waitSeconds))
    return std::nullopt;

  const uint32_t count = static_cast<uint32_t>(config.readBytes / 16);  // float4 elements
  const uint64_t threads = count / 8;
  std::optional<LoadTriple> triple = runLoad(
      queue,
      [&](gpu::ComputeCommandEncoder& encoder) {
        encoder.setComputePipelineState(pipeline);
        encoder.setBuffer(*input, 0, 0);
        encoder.setBuffer(*sink, 0, 1);
        encoder.setBytes(&count, sizeof(count), 2);
        encoder.dispatchThreads(threads, kReadThreadgroupSize);
      },
      double(config.readBytes), config);
  if (triple && !partialSumsMatch(**sink, threads)) {
    std::fputs(kSustainedReadMismatchMessage, stderr);
    return std::nullopt;
  }
  return triple;
}

}  // namespace

SustainedLoadResult runSustainedGpuLoads(gpu::Device& device, gpu::CommandQueue& queue,
                                         const core::ProgressFn& progress,
                                         const SustainedLoadConfig& config) {
  SustainedLoadResult result;
  auto library = device.newLibrary(config.source);
  if (!library) {
    core::writeShaderBuildFailure(kSustainedShaderBuildMessage, library.error());
    result.reason = kSustainedShaderBuildReason;
    return result;
  }
  const core::ProgressFn report = progress ? progress : [](const core::BenchProgress&) {};
  result.gemm = gemmLoad(device, queue, **library, report, config);
  result.read = readLoad(device, queue, **library, report, config);
  report(core::BenchProgress{core::BenchPhase::sustained, 1.0});
  return result;
}

}  // namespace ostvale::extended
