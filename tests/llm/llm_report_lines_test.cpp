#include "llm/llm_report_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostvale::llm {
namespace {

const std::string kFormulaLine = std::string("  Formula: ") + llmFormulaText;

TEST(LlmReportLines, UnmeasuredRecordIsAllNotAvailable) {
  std::vector<std::string> expected = {
      "LLM, test set 6 (modeled prefill and decode, measured bandwidth)",
      "  Prefill 8B, 4096-token prompt           N/A  N/A: no Vulkan device was available",
      "  Decode 8B Q4                            N/A  N/A: no Vulkan device was available",
      "  Decode 70B Q4                           N/A  N/A: device read bandwidth unavailable",
      "  INT8 GEMM                               N/A  N/A: unavailable",
      "  FP8 GEMM                                N/A  N/A: not measured",
      "  KV-cache read                           N/A  N/A: unavailable",
      "  Unified memory read                     N/A  N/A",
      "  Prefill repeatability                   N/A  N/A: fewer than two repeats",
      "  Decode repeatability                    N/A  N/A: fewer than two repeats",
      "  NPU / Neural Engine                     N/A  N/A: unavailable",
      "  Tokens per watt                         N/A  N/A: unavailable",
      kFormulaLine,
  };
  EXPECT_EQ(llmReportLines(unmeasuredLlmResults("no Vulkan device was available")), expected);
}

TEST(LlmReportLines, FallbackReasonsWhenTheRecordHasNone) {
  std::vector<std::string> lines = llmReportLines(LlmResults{});
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[1], "  Prefill 8B, 4096-token prompt           N/A  N/A: FP16 GEMM unavailable");
  EXPECT_EQ(
      lines[2],
      "  Decode 8B Q4                            N/A  N/A: device read bandwidth unavailable");
}

TEST(LlmReportLines, WideValuesAndOptionalRows) {
  LlmResults r;
  r.llmPrefillToks = 12345678;
  r.llmPrefillGflops = 197530848;
  r.llmPrefillShapes = {{4096, 197530848, 12345678, "timed"}, {512, {}, {}, "the dispatch failed"}};
  r.llmDecodeBandwidthGBs = 20;
  r.llmDecodeBufferBytes = 1000000000;
  r.llmDecodeToks8B = 2.917;
  r.llmFp8GemmTflops = 1.5;
  r.llmNpuTops = 2;
  r.llmTokensPerWatt = 3.25;
  r.llmTokensPerWattMethod = "board counter";
  std::vector<std::string> lines = llmReportLines(r);
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[1],
            "  Prefill 8B, 4096-token prompt    12345678.0  FP16 GEMM 197530848.0 GFLOP/s / 16 "
            "GFLOP/token (f32 accumulate)");
  EXPECT_EQ(lines[2], "  Prefill 8B, 512-token prompt            N/A  N/A: FP16 GEMM unavailable");
  EXPECT_EQ(lines[3],
            "  Decode 8B Q4                            2.9  0.7 x 20.0 GB/s read (1.0 GB buffer) / "
            "4.8 GB");
  EXPECT_EQ(
      lines[4],
      "  Decode 70B Q4                           N/A  N/A: 42 GB weights + KV-cache allowance "
      "do not fit this memory");
  EXPECT_EQ(lines[6], "  FP8 GEMM                         1.50 TFLOP/s  measured");
  EXPECT_EQ(lines[11], "  NPU / Neural Engine               2.00 TOPS  measured");
  EXPECT_EQ(lines[12], "  Tokens per watt                  3.25 tok/W  board counter");
}

TEST(LlmReportLines, CorrectnessNoteFollowsTheDecodeRows) {
  LlmResults r = unmeasuredLlmResults("the GEMM check failed");
  r.correctnessNote = "max abs err 3.00e-02";
  std::vector<std::string> lines = llmReportLines(r);
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[4], "  Correctness: max abs err 3.00e-02");
  EXPECT_EQ(lines[5].substr(0, 11), "  INT8 GEMM");
}

TEST(LlmReportRow, LongLabelsAreNeverCut) {
  EXPECT_EQ(report_detail::row("A label that is longer than thirty-two characters", "N/A", "x"),
            "  A label that is longer than thirty-two characters        N/A  x");
}

}  // namespace
}  // namespace ostvale::llm
