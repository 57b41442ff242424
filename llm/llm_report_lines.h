#pragma once

// The summary's LLM block. Header-only so the summary in core can print it
// without linking the LLM library. Every absent figure is shown as "N/A"
// with the reason the record carries.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/format.h"
#include "llm/llm_records.h"

namespace ostvale::llm {

namespace report_detail {

// Characters as a reader counts them; a UTF-8 continuation byte does not
// start one.
inline size_t visibleLength(const std::string& text) {
  size_t count = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

// Two spaces, the label padded to 32, one space, the value right-aligned in
// 10, two spaces, the detail. A longer label or value is never cut.
inline std::string row(const std::string& label, const std::string& value,
                       const std::string& detail) {
  size_t labelLength = visibleLength(label);
  size_t valueLength = visibleLength(value);
  std::string line = "  " + label;
  if (labelLength < 32) line.append(32 - labelLength, ' ');
  line += ' ';
  if (valueLength < 10) line.append(10 - valueLength, ' ');
  line += value;
  line += "  ";
  line += detail;
  return line;
}

inline std::string valueOrNA(const std::optional<double>& value, const char* format) {
  return value ? core::formatC(format, *value) : std::string("N/A");
}

// "N/A: " and the reason, or the fallback when the record has none.
inline std::string naBecause(const std::optional<std::string>& reason, const char* fallback) {
  return "N/A: " + reason.value_or(fallback);
}

}  // namespace report_detail

inline std::vector<std::string> llmReportLines(const LlmResults& r) {
  using report_detail::naBecause;
  using report_detail::row;
  using report_detail::valueOrNA;
  std::vector<std::string> lines;
  lines.push_back("LLM, test set 6 (modeled prefill and decode, measured bandwidth)");

  lines.push_back(row(
      "Prefill 8B, 4096-token prompt", valueOrNA(r.llmPrefillToks, "%.1f"),
      r.llmPrefillGflops ? core::formatC("FP16 GEMM %.1f GFLOP/s / 16 GFLOP/token (f32 accumulate)",
                                         *r.llmPrefillGflops)
                         : naBecause(r.llmPrefillUnavailableReason, "FP16 GEMM unavailable")));

  for (const LlmPrefillShape& shape : r.llmPrefillShapes) {
    if (shape.promptTokens != 512) continue;
    lines.push_back(row("Prefill 8B, 512-token prompt", valueOrNA(shape.prefillToks, "%.1f"),
                        shape.gemmGflops ? core::formatC("FP16 GEMM %.1f GFLOP/s / 16 GFLOP/token",
                                                         *shape.gemmGflops)
                                         : std::string("N/A: FP16 GEMM unavailable")));
    break;
  }

  bool decodeMeasured = r.llmDecodeBandwidthGBs && r.llmDecodeBufferBytes;
  lines.push_back(
      row("Decode 8B Q4", valueOrNA(r.llmDecodeToks8B, "%.1f"),
          decodeMeasured
              ? core::formatC("0.7 x %.1f GB/s read (%.1f GB buffer) / 4.8 GB",
                              *r.llmDecodeBandwidthGBs,
                              static_cast<double>(*r.llmDecodeBufferBytes) / 1e9)
              : naBecause(r.llmDecodeUnavailableReason, "device read bandwidth unavailable")));

  std::string detail70B;
  if (!r.llmDecodeBandwidthGBs) {
    detail70B = "N/A: device read bandwidth unavailable";
  } else if (r.llmDecodeToks70B) {
    detail70B = core::formatC("0.7 x %.1f GB/s read / 42 GB", *r.llmDecodeBandwidthGBs);
  } else {
    detail70B = "N/A: 42 GB weights + KV-cache allowance do not fit this memory";
  }
  lines.push_back(row("Decode 70B Q4", valueOrNA(r.llmDecodeToks70B, "%.1f"), detail70B));

  if (r.correctnessNote) lines.push_back("  Correctness: " + *r.correctnessNote);

  lines.push_back(row("INT8 GEMM", valueOrNA(r.llmInt8GemmTops, "%.2f TOPS"),
                      r.llmInt8GemmMethod
                          ? *r.llmInt8GemmMethod
                          : naBecause(r.llmInt8GemmUnavailableReason, "unavailable")));

  // Without a figure or a reason (the suite stopped before this step) there
  // is nothing to claim either way.
  std::string detailFp8 = "N/A: not measured";
  if (r.llmFp8GemmUnavailableReason) {
    detailFp8 = "N/A: " + *r.llmFp8GemmUnavailableReason;
  } else if (r.llmFp8GemmTflops) {
    detailFp8 = "measured";
  }
  lines.push_back(row("FP8 GEMM", valueOrNA(r.llmFp8GemmTflops, "%.2f TFLOP/s"), detailFp8));

  lines.push_back(row("KV-cache read", valueOrNA(r.llmKvCacheBandwidthGBs, "%.1f GB/s"),
                      r.llmKvCacheMethod
                          ? *r.llmKvCacheMethod
                          : naBecause(r.llmKvCacheUnavailableReason, "unavailable")));

  lines.push_back(row("Unified memory read", valueOrNA(r.llmUnifiedMemoryBandwidthGBs, "%.1f GB/s"),
                      r.llmUnifiedMemoryMethod.value_or("N/A")));

  std::string repeatDetail = r.llmRepeatabilityMethod.value_or("N/A: fewer than two repeats");
  lines.push_back(row("Prefill repeatability",
                      valueOrNA(r.llmPrefillRepeatabilityCVPercent, "%.2f%% CV"), repeatDetail));
  lines.push_back(row("Decode repeatability",
                      valueOrNA(r.llmDecodeRepeatabilityCVPercent, "%.2f%% CV"), repeatDetail));

  lines.push_back(row("NPU / Neural Engine", valueOrNA(r.llmNpuTops, "%.2f TOPS"),
                      r.llmNpuTops ? r.llmNpuMethod.value_or("measured")
                                   : naBecause(r.llmNpuUnavailableReason, "unavailable")));

  lines.push_back(row("Tokens per watt", valueOrNA(r.llmTokensPerWatt, "%.2f tok/W"),
                      r.llmTokensPerWatt
                          ? r.llmTokensPerWattMethod.value_or("measured")
                          : naBecause(r.llmTokensPerWattUnavailableReason, "unavailable")));

  lines.push_back("  Formula: " + r.llmFormula);
  return lines;
}

}  // namespace ostvale::llm
