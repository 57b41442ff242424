#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/gpu_bench.h"
#include "core/phases.h"
#include "extended/expanded_records.h"
#include "extended/gpu_work.h"

namespace ostvale::extended {

// Build constant XORed into the run seed for the memory row's pattern; a
// build never changes it.
inline constexpr uint64_t kCorrectnessMemorySeedMask = 0x6f73746d656d6368;  // "ostmemch"

struct CorrectnessConfig {
  std::string_view source = core::shaderSource();  // the core kernels
  double waitSeconds = kGpuWaitSeconds;            // for each command buffer
};

// A GPU row's fixed texts: how it is checked, its notes when it fails and
// when its pipeline or buffers cannot be made.
struct CorrectnessRowTexts {
  const char* name;
  const char* method;
  const char* failedNote;
  const char* pipelineMethod;
  const char* pipelineNote;
};

inline constexpr CorrectnessRowTexts kFp32Row = {
    "gpuFp32",
    "fmaLoop, 256 threads x 64 iterations, base-multiplier lanes checked against a CPU fma "
    "reference",
    "FP32 FMA kernel output did not match the CPU reference", "fmaLoop pipeline",
    "the FP32 FMA pipeline could not be built"};
inline constexpr CorrectnessRowTexts kFp16Row = {
    "gpuFp16",
    "fmaHalfLoop, 256 threads x 64 iterations, base-multiplier lanes checked against a CPU "
    "Float16 reference",
    "FP16 FMA kernel output did not match the CPU reference", "fmaHalfLoop pipeline",
    "the FP16 FMA pipeline could not be built"};
inline constexpr CorrectnessRowTexts kMatmulRow = {
    "gpuMatmul",
    "mmaLoop, 64 simdgroups x 64 iterations, CPU reference from the same half operands",
    "8x8x8 matrix multiply output did not match the CPU reference", "mmaLoop pipeline",
    "the matrix multiply pipeline could not be built"};
inline constexpr CorrectnessRowTexts kCopyRow = {
    "gpuCopy", "copyFloat4, 16 KiB seeded buffer, byte-for-byte compare",
    "the copy kernel output did not match the seeded buffer", "copyFloat4 pipeline",
    "the copy pipeline could not be built"};

// What the arithmetic rows dispatch: 256 threads (64 for the matrix row's
// threadgroups) and 64 iterations.
inline constexpr uint32_t kCheckIterations = 64;
inline constexpr uint32_t kFmaCheckThreads = 256;
inline constexpr uint32_t kMatmulCheckThreadgroups = 64;
// The copy row's 16 KiB of 32-bit words.
inline constexpr size_t kCopyCheckWords = 4096;

// fmaLoop's output for a lane whose multiplier and first start value are
// the base ones (every eighth lane), computed in single precision with the
// device's kind of multiply-add: fused, or rounding the product first.
float fmaLoopReference(uint32_t iterations, bool splitMultiplyAdd);
// fmaHalfLoop's base lanes with every value and multiply-add rounded to
// half precision (4.0 for 64 iterations: no step moves an accumulator).
double fmaHalfLoopReference(uint32_t iterations);
// mmaLoop's output: four accumulators of `iterations` × 8 products of 1 and
// the half nearest 0.0001 (0.204833984375 for 64 iterations).
double mmaLoopReference(uint32_t iterations);
// The copy row's input: word i is the run seed's low 32 bits + i × 2654435761.
std::vector<uint32_t> copyCheckWords(uint64_t seed);

// The largest relative error: |difference|, divided by |reference| when
// that is at least 1. Nothing when a difference is not finite.
std::optional<double> largestRelativeError(const std::vector<double>& differences,
                                           double reference);

// An arithmetic row from its largest error: verified within `tolerance`,
// failed above it or without a finite error.
CorrectnessTestResult arithmeticRow(const CorrectnessRowTexts& texts,
                                    std::optional<double> largestError, double tolerance);

// The rows from the kernels' read-back outputs.
CorrectnessTestResult fp32Row(const float* outputs, bool splitMultiplyAdd);  // 256 floats
CorrectnessTestResult fp16Row(const float* outputs);                         // 256 floats
CorrectnessTestResult matmulRow(const float* outputs);                       // 64 floats
CorrectnessTestResult copyRow(const std::vector<uint32_t>& input, const void* output);

// The rows that need no GPU.
CorrectnessTestResult memoryRow(uint64_t seed);
CorrectnessTestResult cpuPackRow(const CPUPackResults& cpuPack);
CorrectnessTestResult inferenceRow(const std::optional<InferenceResults>& inference);

// The record of the rows: the seed's hexadecimal text and the counts.
CorrectnessResults finishCorrectness(uint64_t seed, std::vector<CorrectnessTestResult> tests);

// Seven rows, always in the order memory, cpuPack, inference, gpuFp32,
// gpuFp16, gpuMatmul, gpuCopy: main memory replayed and copied, the CPU
// pack's and inference proxy's own checks, and small dispatches of the core
// kernels read back and compared with CPU references. Reports (correctness,
// 0), and (correctness, 1) after the GPU rows when the kernels compiled.
// `memory` is not read.
CorrectnessResults runComputeCorrectness(uint64_t seed, const MemoryExtendedResults& memory,
                                         const CPUPackResults& cpuPack,
                                         const std::optional<InferenceResults>& inference,
                                         const core::ProgressFn& progress,
                                         const CorrectnessConfig& config = {});

}  // namespace ostvale::extended
