#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ostvale::llm {

// The GLSL text of the four LLM kernels ("llmF16Gemm", "llmRead",
// "llmInt8Gemm", "llmKvRead"), compiled as one library.
std::string_view llmShaderSource();

// The KV-cache read pattern: `heads` threads walk their head's slice of one
// chunk through every layer, so one dispatch reads
// chunks x heads x strideVecs x layers float4 exactly once.
struct KvShape {
  uint32_t heads = 32;
  uint32_t depthVecs = 16;   // float4 read per head and layer
  uint32_t strideVecs = 16;  // float4 between heads
  uint32_t layers = 32;
  uint32_t chunks = 1024;

  uint64_t bytes() const { return uint64_t{chunks} * heads * strideVecs * layers * 16; }
  uint32_t threads() const { return chunks * heads; }
};

// Sizes and dispatch counts of the LLM suite. The defaults are the
// benchmark's and the program always runs with them; tests run small.
struct LlmConfig {
  // Decode read-bandwidth sweep, in bytes, measured in this order.
  std::vector<int64_t> readBytes = {1000000000, 4000000000};
  // Prompt lengths: the M of the FP16 GEMM, measured in this order.
  std::vector<int64_t> gemmPrompts = {4096, 512};
  // N and K of the FP16 GEMM: the model's hidden size.
  uint32_t gemmN = 4096;
  uint32_t gemmK = 4096;
  uint32_t int8Size = 512;  // M = N = K of the INT8 GEMM
  KvShape kv;

  int readWarmups = 1;
  int readTimed = 3;
  int gemmWarmups = 2;
  int gemmTimed = 5;
  int int8Warmups = 1;
  int int8Timed = 3;
  int kvWarmups = 1;
  int kvTimed = 3;
  // Extra runs of the headline prefill and decode measurements.
  int repeats = 3;
  // The kernels' text; tests give one that fails to build or lacks a kernel.
  std::string_view source = llmShaderSource();
};

}  // namespace ostvale::llm
