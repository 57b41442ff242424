#pragma once

// The modelled LLM figures. Header-only: the core results model holds them
// without linking the LLM library. Every optional figure is absent when it
// was not measured; where the record has a reason field, that says why.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostvale::llm {

inline constexpr const char* llmModelText =
    "Prefill/decode 8B (Q4 weights 4.8 GB, 16 GFLOP/token); decode 70B Q4 (42 GB)";
inline constexpr const char* llmMethodText = "modeled";
inline constexpr const char* llmFormulaText =
    "Prefill tok/s = measured FP16 GEMM GFLOP/s / 16 GFLOP per token (2 x 8B parameters). "
    "Decode tok/s = 0.7 x measured device read bandwidth GB/s / model size GB (4.8 GB for 8B "
    "Q4, 42 GB for 70B Q4).";

// One buffer size of the decode read-bandwidth sweep.
struct LlmDecodePoint {
  int64_t bytes = 0;
  std::optional<double> bandwidthGBs;
  std::string method;  // or the failure text when the bandwidth is absent

  friend bool operator==(const LlmDecodePoint&, const LlmDecodePoint&) = default;
};

// One prompt length of the FP16 GEMM prefill measurement.
struct LlmPrefillShape {
  int64_t promptTokens = 0;
  std::optional<double> gemmGflops;
  std::optional<double> prefillToks;  // GFLOP/s / 16
  std::string method;

  friend bool operator==(const LlmPrefillShape&, const LlmPrefillShape&) = default;
};

struct LlmResults {
  std::optional<double> llmPrefillToks;
  std::optional<double> llmDecodeToks8B;
  std::optional<double> llmDecodeToks70B;
  std::string llmModel = llmModelText;
  std::string llmMethod = llmMethodText;
  std::string llmFormula = llmFormulaText;
  std::optional<double> llmPrefillGflops;
  std::optional<double> llmDecodeBandwidthGBs;
  std::optional<int64_t> llmDecodeBufferBytes;
  std::vector<LlmDecodePoint> llmDecodePoints;
  std::vector<LlmPrefillShape> llmPrefillShapes;
  std::optional<std::string> llmPrefillUnavailableReason;
  std::optional<std::string> llmDecodeUnavailableReason;
  std::optional<double> llmInt8GemmTops;
  std::optional<std::string> llmInt8GemmMethod;
  std::optional<std::string> llmInt8GemmUnavailableReason;
  std::optional<double> llmFp8GemmTflops;
  std::optional<std::string> llmFp8GemmUnavailableReason;
  std::optional<double> llmKvCacheBandwidthGBs;
  std::optional<int64_t> llmKvCacheBytes;
  std::optional<std::string> llmKvCacheMethod;
  std::optional<std::string> llmKvCacheUnavailableReason;
  std::optional<double> llmUnifiedMemoryBandwidthGBs;
  std::optional<std::string> llmUnifiedMemoryMethod;
  std::optional<double> llmPrefillRepeatabilityCVPercent;
  std::optional<double> llmDecodeRepeatabilityCVPercent;
  std::optional<std::string> llmRepeatabilityMethod;
  std::optional<double> llmNpuTops;
  std::optional<std::string> llmNpuMethod;
  std::optional<std::string> llmNpuUnavailableReason;
  std::optional<double> llmTokensPerWatt;
  std::optional<std::string> llmTokensPerWattMethod;
  std::optional<std::string> llmTokensPerWattUnavailableReason;
  // Shown in the summary, never written to the upload.
  std::optional<std::string> correctnessNote;

  friend bool operator==(const LlmResults&, const LlmResults&) = default;
};

// A record in which nothing was measured, with `reason` as both the prefill
// and the decode reason: the form the suite itself returns when it cannot
// start.
inline LlmResults unmeasuredLlmResults(const std::string& reason) {
  LlmResults r;
  r.llmPrefillUnavailableReason = reason;
  r.llmDecodeUnavailableReason = reason;
  return r;
}

}  // namespace ostvale::llm
