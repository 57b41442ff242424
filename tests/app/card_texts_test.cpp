/*
 * Tests the functions that turn optional benchmark sections into the text of the result cards:
 * metric rows, the FPS table, memory cells and the LLM estimate. Inputs are built from the sample
 * sections, with fields zeroed, made not-a-number or removed to reach the placeholder cases. row
 * and absentRow build expected metric rows from the label and unit tables, which follow the card's
 * row order.
 */
#include "app/card_texts.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/app/sample_sections.h"

namespace ostvale::app {
namespace {

using testing::sampleCpu;
using testing::sampleDisk;
using testing::sampleFps;
using testing::sampleGpu;
using testing::sampleMemory;
using testing::sceneResult;

// Indexed like metricsCardRows' result: two CPU rows, then four GPU rows.
const char* const kMetricLabels[6] = {"CPU \u00b7 one core", "CPU \u00b7 all cores",
                                      "GPU \u00b7 FP32",     "GPU \u00b7 FP16",
                                      "GPU \u00b7 matmul",   "GPU \u00b7 copy"};
const char* const kMetricUnits[6] = {"Mwork/s", "Mwork/s", "GFLOP/s", "GFLOP/s", "GFLOP/s", "GB/s"};

MetricRowContent row(int i, std::string value, std::optional<std::string> detail, bool dimmed) {
  return {kMetricLabels[i], std::move(value), kMetricUnits[i], std::move(detail), dimmed};
}

// An unmeasured row: "--", no detail, dimmed.
MetricRowContent absentRow(int i) { return row(i, "--", std::nullopt, true); }

TEST(MetricsCardRows, EveryRowIsAnUnmeasuredPlaceholderBeforeItsSection) {
  auto rows = metricsCardRows(std::nullopt, std::nullopt);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(rows[i], absentRow(i)) << i;

  // A CPU section alone makes the multi-core row undimmed, while the GPU rows stay placeholders.
  rows = metricsCardRows(sampleCpu(), std::nullopt);
  EXPECT_FALSE(rows[1].dimmed);
  for (int i = 2; i < 6; ++i) EXPECT_EQ(rows[i], absentRow(i)) << "no GPU detail either: " << i;
}

TEST(MetricsCardRows, FiguresAndDetailsOfAFullResult) {
  auto rows = metricsCardRows(sampleCpu(), sampleGpu());
  const MetricRowContent expected[6] = {
      row(0, "457.9", "0.92 s of work, best of 5 runs", false),
      row(1, "3912", "10 threads \u00b7 8.54x \u00b7 85% of perfect scaling", false),
      row(2, "6275", "peak 6277 \u00b7 sample spread 0%", false),
      row(3, "7005", "1.1x FP32 \u00b7 same instruction shape", false),
      row(4, "6812", "peak 6925 \u00b7 fp16 in, fp32 accumulate \u00b7 the transformer primitive",
          false),
      row(5, "375", "peak 377 \u00b7 sample spread 1% \u00b7 this is what caps token rate", false),
  };
  for (int i = 0; i < 6; ++i) EXPECT_EQ(rows[i], expected[i]) << i;
}

TEST(MetricsCardRows, GpuRatesOfZeroAreDimmedPlaceholders) {
  core::GPUResults gpu = sampleGpu();
  // Value-initialised rates stand for measurements that did not happen.
  gpu.fp16 = {};
  gpu.matmul = {};
  gpu.copy = {};
  auto rows = metricsCardRows(std::nullopt, gpu);
  EXPECT_EQ(rows[2], row(2, "6275", "peak 6277 \u00b7 sample spread 0%", false));
  EXPECT_EQ(rows[3], absentRow(3));
  EXPECT_EQ(rows[4], absentRow(4));
  // The copy row says why, which it cannot without a GPU result at all.
  EXPECT_EQ(rows[5], row(5, "--", "skipped, the Vulkan copy test did not complete", true));

  // A rate that is not a number is no measurement either.
  gpu.fp16.sustained = std::nan("");
  // A negative rate is treated like NaN and zero.
  gpu.matmul.sustained = -1;
  rows = metricsCardRows(std::nullopt, gpu);
  EXPECT_EQ(rows[3], absentRow(3));
  EXPECT_EQ(rows[4], absentRow(4));
}

// With FP32 zeroed, the FP16 detail still reads 2.0x rather than an undefined ratio.
TEST(MetricsCardRows, FP16RatioIsTakenAgainstAnFP32RateOfZero) {
  core::GPUResults gpu = sampleGpu();
  gpu.fp32 = {};
  gpu.fp16 = {2e-9, 2e-9, 0};
  EXPECT_EQ(metricsCardRows(std::nullopt, gpu)[3].detail,
            "2.0x FP32 \u00b7 same instruction shape");
}

TEST(FpsCardContent, HeaderAndPlaceholdersBeforeTheSection) {
  // Before the FPS section exists: six scenes in fixed order, each cell an em dash and unmeasured.
  FpsCardContent content = fpsCardContent(std::nullopt);
  EXPECT_EQ(content.caption, "RENDERED FPS \u00b7 1080P / 1440P / 4K \u00b7 NO VSYNC");
  EXPECT_EQ(content.sceneHeader, "SCENE");
  EXPECT_EQ(content.columns, (std::array<std::string, 3>{"1080p", "1440p", "4K"}));
  const char* scenes[] = {"Instancing", "Overdraw",       "Lighting",
                          "Particles",  "RT Reflections", "RT Shadows"};
  for (size_t r = 0; r < 6; ++r) {
    EXPECT_EQ(content.rows[r].scene, scenes[r]);
    for (const FpsCell& cell : content.rows[r].cells) {
      EXPECT_EQ(cell, (FpsCell{"\u2014", "1% \u2014", false}));
    }
  }
}

TEST(FpsCardContent, MeasuredCellsAndMissingCombinations) {
  render::FPSResults fps = sampleFps();
  // A second result for a shown cell and a result at an unnamed size change
  // nothing.
  fps.scenes.push_back(sceneResult("Instancing", 1920, 1080, 10, 5));
  fps.scenes.push_back(sceneResult("RT Shadows", 1280, 720, 10, 5));
  FpsCardContent content = fpsCardContent(fps);
  // printf rounds halves to even: 148.5 shows as 148, 13.5 as 14.
  const char* expected[4][3][2] = {
      {{"148", "1% 131"}, {"71", "1% 64"}, {"32", "1% 28"}},
      {{"64", "1% 58"}, {"30", "1% 27"}, {"14", "1% 12"}},
      {{"93", "1% 81"}, {"45", "1% 38"}, {"20", "1% 17"}},
      {{"122", "1% 109"}, {"55", "1% 48"}, {"25", "1% 22"}},
  };
  // The four raster scenes are measured at all three named sizes.
  for (size_t r = 0; r < 4; ++r) {
    for (size_t c = 0; c < 3; ++c) {
      EXPECT_EQ(content.rows[r].cells[c], (FpsCell{expected[r][c][0], expected[r][c][1], true}))
          << content.rows[r].scene << " " << content.columns[c];
    }
  }
  // The RT scenes carry no result at a named size, so they show N/A, which differs from the em
  // dash of an absent section.
  for (size_t r = 4; r < 6; ++r) {
    for (const FpsCell& cell : content.rows[r].cells) {
      EXPECT_EQ(cell, (FpsCell{"N/A", "1% N/A", false})) << content.rows[r].scene;
    }
  }
}

TEST(MemoryCardContent, CellsFollowTheirOwnSection) {
  // Each cell follows its own section: without disk results the disk cells show an em dash, keep
  // their unit and are dimmed.
  MemoryCardContent content = memoryCardContent(sampleMemory(), std::nullopt);
  EXPECT_EQ(content.caption, "MEMORY & STORAGE");
  const StatCellContent expected[5] = {
      {"RAM read", "60.1", "GB/s", false},   {"RAM write", "59.6", "GB/s", false},
      {"RAM copy", "89.6", "GB/s", false},   {"Disk write", "\u2014", "MB/s", true},
      {"Disk read", "\u2014", "MB/s", true},
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(content.cells[i], expected[i]) << i;
  EXPECT_EQ(content.footnote,
            "RAM: 256 MB single-thread stream. Disk: 256 MiB file on the boot volume, cache "
            "bypassed.");

  // The reverse: disk present, RAM absent.
  content = memoryCardContent(std::nullopt, sampleDisk());
  EXPECT_EQ(content.cells[0], (StatCellContent{"RAM read", "\u2014", "GB/s", true}));
  EXPECT_EQ(content.cells[3], (StatCellContent{"Disk write", "6904", "MB/s", false}));
  EXPECT_EQ(content.cells[4], (StatCellContent{"Disk read", "5380", "MB/s", false}));
}

TEST(LlmCardContent, EstimatesFromTheCopyBandwidth) {
  const std::string prompt = "Run the benchmark to see estimated token rates.";
  core::GPUResults noCopy = sampleGpu();
  noCopy.copy = {};
  // Both no GPU section and a GPU section without a copy rate give the prompt and no columns.
  for (const auto& gpu : {std::optional<core::GPUResults>(), std::optional(noCopy)}) {
    LlmCardContent content = llmCardContent(gpu, std::nullopt);
    EXPECT_EQ(content.caption, "LOCAL LLM ESTIMATE");
    EXPECT_TRUE(content.columns.empty());
    EXPECT_EQ(content.note, prompt);
  }

  // With a copy rate there are four estimates, and the note says decode is bandwidth-bound.
  LlmCardContent content = llmCardContent(sampleGpu(), std::nullopt);
  const std::vector<LlmRateColumn> expected = {{"~60 tok/s", "8B, 4-bit"},
                                               {"~16 tok/s", "8B, fp16"},
                                               {"~15 tok/s", "32B, 4-bit"},
                                               {"~7 tok/s", "70B, 4-bit"}};
  EXPECT_EQ(content.columns, expected);
  EXPECT_EQ(content.note,
            "Decode is bandwidth-bound at ~70% of the copy figure; prefill benefits from the "
            "matmul score.");
}

TEST(LlmCardContent, ModelledFiguresWithTheirNote) {
  const std::string modelling =
      "Modeled, not measured inference: prefill = FP16 GEMM GFLOP/s / 16; decode = 0.7 x read "
      "bandwidth / model size.";
  llm::LlmResults llm;
  // With the other test's half-to-even rounding, 412.5 shows as ~412 and 54.6 rounds to ~55.
  llm.llmPrefillToks = 412.5;
  llm.llmDecodeToks8B = 54.6;
  LlmCardContent content = llmCardContent(sampleGpu(), llm);
  EXPECT_EQ(content.caption, "LOCAL LLM ESTIMATE \u00b7 MODELED (TEST SET 5)");
  const std::vector<LlmRateColumn> expected = {{"~412 tok/s", "prefill 8B, 4096-token prompt"},
                                               {"~55 tok/s", "decode 8B Q4 (4.8 GB)"},
                                               {"N/A", "decode 70B Q4 (42 GB)"}};
  EXPECT_EQ(content.columns, expected);
  EXPECT_EQ(content.note, modelling);

  const struct {
    std::optional<double> prefill;
    std::optional<std::string> reason;
    std::string note;
  } notes[] = {
      {std::nullopt, "no Vulkan device was available",
       "Prefill unavailable: no Vulkan device was available"},
      {std::nullopt, "", modelling},
      {std::nullopt, std::nullopt, modelling},
      {100.0, "left over", modelling},
  };
  // The note is the reason only when prefill is absent and the reason is non-empty; an empty
  // reason, no reason, or a present prefill rate gives the modelling note.
  for (const auto& c : notes) {
    llm.llmPrefillToks = c.prefill;
    llm.llmPrefillUnavailableReason = c.reason;
    // No GPU section: the LLM results alone fill the card.
    content = llmCardContent(std::nullopt, llm);
    EXPECT_EQ(content.note, c.note) << c.reason.value_or("(none)");
    EXPECT_EQ(content.columns[0].value, c.prefill ? "~100 tok/s" : "N/A");
  }
}

}  // namespace
}  // namespace ostvale::app
