#pragma once

// The GPU work of the LLM suite: four rate measurements and two seeded
// correctness checks. Each works on the device, queue and pipeline it is
// given, makes its own buffers, and times every dispatch by the GPU's start
// and end timestamps of its own command buffer, waited for alone.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/command.h"
#include "gpu/device.h"
#include "gpu/pipeline.h"
#include "llm/llm_config.h"

namespace ostvale::llm {

// A measured rate (not rounded), or the failure text that stands in its place.
struct LlmRate {
  std::optional<double> value;
  std::string failure;

  static LlmRate failed(std::string text) { return {std::nullopt, std::move(text)}; }
};

// The outcome of a correctness check: passed or not, and what it found.
struct LlmCheck {
  bool ok = false;
  std::string note;
};

// The median of timed samples as the suite takes it: the element at index
// n / 2 of the sorted list (the upper middle for an even count).
double llmMedian(std::vector<double> samples);

// Read bandwidth in GB/s over a buffer of `bytes` (llmRead pipeline).
LlmRate llmReadBandwidth(gpu::Device& device, gpu::CommandQueue& queue,
                         const std::shared_ptr<gpu::ComputePipeline>& pipeline, int64_t bytes,
                         const LlmConfig& config = {});

// GFLOP/s of C = A x B with A m x k and B k x n halves (llmF16Gemm pipeline).
LlmRate llmF16GemmGFlops(gpu::Device& device, gpu::CommandQueue& queue,
                         const std::shared_ptr<gpu::ComputePipeline>& pipeline, int64_t m,
                         uint32_t n, uint32_t k, const LlmConfig& config = {});

// Read bandwidth in GB/s of the KV-cache pattern (llmKvRead pipeline); fails
// when a partial sum read back is wrong.
LlmRate llmKvCacheBandwidth(gpu::Device& device, gpu::CommandQueue& queue,
                            const std::shared_ptr<gpu::ComputePipeline>& pipeline,
                            const LlmConfig& config = {});

// Integer operations per second of the INT8 GEMM (llmInt8Gemm pipeline).
LlmRate llmInt8GemmRate(gpu::Device& device, gpu::CommandQueue& queue,
                        const std::shared_ptr<gpu::ComputePipeline>& pipeline,
                        const LlmConfig& config = {});

// A seeded 64 x 64 x 64 FP16 GEMM against the CPU's sum in double precision;
// ok when the largest absolute error is at most 0.001.
LlmCheck llmCheckF16Correctness(gpu::Device& device, gpu::CommandQueue& queue,
                                const std::shared_ptr<gpu::ComputePipeline>& pipeline,
                                uint64_t seedState);

// A seeded 64 x 64 x 64 INT8 GEMM that must match the CPU's int32 sums exactly.
LlmCheck llmCheckInt8Correctness(gpu::Device& device, gpu::CommandQueue& queue,
                                 const std::shared_ptr<gpu::ComputePipeline>& pipeline,
                                 const std::optional<std::string>& seed);

}  // namespace ostvale::llm
