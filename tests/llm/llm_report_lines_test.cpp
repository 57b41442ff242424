/*
 * Checks the text rows that llmReportLines builds from an LlmResults record. Full and no-device
 * records are compared whole against golden files, and the other records are checked row by row.
 * Because the tests join or index the returned vector, the row count and the position of each row
 * are both pinned. Thirteen rows are always present; a second prefill shape adds one, and so does
 * a correctness note.
 */
#include "llm/llm_report_lines.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "llm/llm_platform_texts.h"

namespace ostvale::llm {
namespace {

std::string readGolden(const std::string& name) {
  // The file is opened in binary mode so that line endings compare byte for byte; a missing golden
  // file gives an empty text, so the comparison fails.
  std::ifstream in(std::string(OSTVALE_TEST_DATA_DIR) + "/golden/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  // Every row ends with a newline, the last one included, so each golden file must end with one
  // too.
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Every figure measured, on a machine with memory enough for the 70B model.
LlmResults fullRecord() {
  LlmResults r;
  r.llmPrefillToks = 9.52;
  r.llmDecodeToks8B = 2.071;
  r.llmDecodeToks70B = 0.237;
  r.llmPrefillGflops = 152.32;
  r.llmDecodeBandwidthGBs = 14.2;
  r.llmDecodeBufferBytes = 1000000000;
  r.llmDecodePoints = {
      {1000000000, 14.2, "median of 3 timed passes after 1 warm-up; source read only"},
      {4000000000, std::nullopt, "4.0 GB read buffer exceeds maxBufferLength (2.1 GB)"}};
  r.llmPrefillShapes = {{4096, 152.32, 9.52, "gemm"}, {512, 140.8, 8.8, "gemm"}};
  r.llmInt8GemmTops = 0.012;
  r.llmInt8GemmMethod =
      "INT8 dot-product GEMM, int32 accumulate, 512x512x512; median of 3 dispatches; seeded "
      "64x64x64 INT8 GEMM, exact int32 match against the CPU reference";
  r.llmFp8GemmUnavailableReason = kFp8UnavailableReason;
  r.llmKvCacheBandwidthGBs = 13.5;
  r.llmKvCacheBytes = 268435456;
  r.llmKvCacheMethod = "KV-cache read pattern, median of 3 dispatches";
  r.llmUnifiedMemoryBandwidthGBs = 14.2;
  r.llmUnifiedMemoryMethod = kUnifiedMemoryMethod;
  r.llmPrefillRepeatabilityCVPercent = 1.25;
  r.llmDecodeRepeatabilityCVPercent = 0.5;
  r.llmRepeatabilityMethod = "three independent repeats of the same measurement";
  r.llmNpuMethod = "not measured";
  r.llmNpuUnavailableReason = kNpuUnavailableReason;
  r.llmTokensPerWattMethod = "not measured";
  r.llmTokensPerWattUnavailableReason = kTokensPerWattUnavailableReason;
  r.correctnessNote = "seeded 64x64x64 GEMM vs CPU reference, max abs err 0.00e+00";
  return r;
}

TEST(LlmReportLines, FullRecordGolden) {
  std::vector<std::string> lines = llmReportLines(fullRecord());
  // 13 base rows, plus 1 for the second prefill shape, plus 1 for the correctness note, gives 15.
  EXPECT_EQ(lines.size(), 15u);
  EXPECT_EQ(joined(lines), readGolden("report_full.txt"));
}

TEST(LlmReportLines, NoDeviceGolden) {
  // The no-device record has no prefill shapes and no note, so only the 13 base rows are produced.
  std::vector<std::string> lines = llmReportLines(unmeasuredLlmResults(kNoDeviceReason));
  EXPECT_EQ(lines.size(), 13u);
  EXPECT_EQ(joined(lines), readGolden("report_no_device.txt"));
}

TEST(LlmReportLines, FallbackReasonsWhenTheRecordHasNone) {
  // A default record carries no reason texts, so each unmeasured row shows N/A in the value column
  // and a fixed fallback reason after "N/A: ".
  std::vector<std::string> lines = llmReportLines(LlmResults{});
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[1], "  Prefill 8B, 4096-token prompt           N/A  N/A: FP16 GEMM unavailable");
  EXPECT_EQ(
      lines[2],
      "  Decode 8B Q4                            N/A  N/A: device read bandwidth unavailable");
}

TEST(LlmReportLines, WideValuesAndOptionalRows) {
  LlmResults r;
  // These values are far wider than the value column, which shows that the column grows instead of
  // cutting them.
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
  // The prefill rate comes from the GEMM rate: 197530848 GFLOP/s / 16 GFLOP/token = 12345678
  // tok/s, printed with one decimal.
  EXPECT_EQ(lines[1],
            "  Prefill 8B, 4096-token prompt    12345678.0  FP16 GEMM 197530848.0 GFLOP/s / 16 "
            "GFLOP/token (f32 accumulate)");
  // The 512 shape has no rates, and its own method text is not used; the row falls back to the
  // fixed FP16 reason.
  EXPECT_EQ(lines[2], "  Prefill 8B, 512-token prompt            N/A  N/A: FP16 GEMM unavailable");
  // 0.7 x 20 GB/s / 4.8 GB = 2.917 tok/s, printed as 2.9. The 1000000000-byte buffer prints as 1.0
  // GB.
  EXPECT_EQ(lines[3],
            "  Decode 8B Q4                            2.9  0.7 x 20.0 GB/s read (1.0 GB buffer) / "
            "4.8 GB");
  // With no 70B rate and no reason set, the row explains that the weights do not fit.
  EXPECT_EQ(
      lines[4],
      "  Decode 70B Q4                           N/A  N/A: 42 GB weights + KV-cache allowance "
      "do not fit this memory");
  // Measured optional figures print with two decimals and a unit. When no method text is set they
  // read "measured"; the tokens-per-watt row shows its method text instead.
  EXPECT_EQ(lines[6], "  FP8 GEMM                         1.50 TFLOP/s  measured");
  EXPECT_EQ(lines[11], "  NPU / Neural Engine               2.00 TOPS  measured");
  EXPECT_EQ(lines[12], "  Tokens per watt                  3.25 tok/W  board counter");
}

TEST(LlmReportLines, CorrectnessNoteFollowsTheDecodeRows) {
  // The unmeasured record has 13 rows. The note takes index 4, right after the two decode rows,
  // which pushes INT8 GEMM to index 5.
  LlmResults r = unmeasuredLlmResults("the GEMM check failed");
  r.correctnessNote = "max abs err 3.00e-02";
  std::vector<std::string> lines = llmReportLines(r);
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[4], "  Correctness: max abs err 3.00e-02");
  EXPECT_EQ(lines[5].substr(0, 11), "  INT8 GEMM");
}

TEST(LlmReportRow, LongLabelsAreNeverCut) {
  // A row is a two-space indent, the label padded to 32 characters, the value right-aligned in 11
  // columns, two spaces, then the note. This 49-character label gets no padding, and "N/A" still
  // fills its 11 columns.
  EXPECT_EQ(report_detail::row("A label that is longer than thirty-two characters", "N/A", "x"),
            "  A label that is longer than thirty-two characters        N/A  x");
}

}  // namespace
}  // namespace ostvale::llm
