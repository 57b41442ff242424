#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/phases.h"
#include "extended/expanded_records.h"
#include "extended/gpu_work.h"
#include "platform/clock.h"

namespace ostvale::extended {

// The matrices' side: 64 × 64 by 64 × 64, row-major.
inline constexpr uint32_t kInferenceSize = 64;
inline constexpr size_t kInferenceElements = size_t{kInferenceSize} * kInferenceSize;
// 2 × 64³ operations per product.
inline constexpr double kInferenceOpsPerDispatch = 2.0 * 64 * 64 * 64;
// Mean absolute errors below these pass the check.
inline constexpr double kInferenceInt8Tolerance = 0.001;
inline constexpr double kInferenceFp16Tolerance = 0.02;

// Build constant XORed into the run seed to start the matrices' data; the
// uploaded hashes depend on it, so a build never changes it.
inline constexpr uint64_t kInferenceSeedMask = 0x6f7374696e663136;  // "ostinf16"

struct InferenceConfig {
  double window = 1.7;  // seconds per timed pass
  double waitSeconds = kGpuWaitSeconds;
  std::function<double()> clock = platform::now;
};

// The seeded inputs: signed 8-bit matrices with values -8 to 8, and half
// matrices of -1, -0.5, 0, 0.5 and 1 (as half bits, and as floats for the
// CPU reference).
struct InferenceData {
  std::vector<int8_t> a8, b8;
  std::vector<uint16_t> ah, bh;
  std::vector<float> af, bf;
};

// Four xorshift steps per element from (seed XOR kInferenceSeedMask), in
// order: the element of a8, of b8, of the left half matrix, of the right.
InferenceData inferenceData(uint64_t seed);

struct InferenceErrors {
  double int8Mae = 0;
  double fp16Mae = 0;
  bool toleranceOk = false;
};

// Mean absolute errors of the two kernels' outputs (4096 each) against the
// CPU products of `data`: the integer one exact in 64 bits, the float one
// summing single-precision products in double.
InferenceErrors inferenceErrors(const InferenceData& data, const int32_t* int8Out,
                                const float* fp16Out);

// Lowercase hexadecimal SHA-256 of `size` bytes followed by the run seed's
// hexadecimal text.
std::string inferenceHash(const void* bytes, size_t size, uint64_t seed);

struct InferenceOutcome {
  // Absent when the device, kernels or buffers cannot be set up, or a timed
  // dispatch fails: no figure is given for work that did not run.
  std::optional<InferenceResults> results;
  // The check's errors, kept once measured whatever fails after them.
  std::optional<InferenceErrors> errors;
};

// The INT8 and FP16 matrix products on the default device: checked once
// against the CPU reference, then each timed over three passes of single
// dispatches, and their outputs hashed. Makes no progress reports and
// prints nothing.
InferenceOutcome runInference(uint64_t seed, const core::ProgressFn& progress,
                              const InferenceConfig& config = {});

// The record the suite keeps and its correctness row judges: the measured
// one; without it, when the check had already found the kernels out of
// tolerance, the placeholder carrying those errors, so a later failure
// cannot hide the failed check; otherwise none.
std::optional<InferenceResults> checkedInference(const InferenceOutcome& outcome);

}  // namespace ostvale::extended
