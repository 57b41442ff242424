/*
 * Builds the display texts of the four result cards from optional run sections. Each function
 * starts from placeholder text and overwrites a field only when its section is present, and for
 * most GPU rows only when that rate is positive. metricsCardRows fills six fixed rows.
 * fpsCardContent searches the results once per grid cell. memoryCardContent makes five stat cells.
 * llmCardContent picks either modelled figures or copy-bandwidth estimates. The functions share no
 * state and can be called in any order.
 */
#include "app/card_texts.h"

#include <algorithm>

#include "app/platform_texts.h"
#include "core/format.h"
#include "core/model_estimates.h"

namespace ostvale::app {
namespace {

using core::formatC;

// A rate that is shown only when positive: anything else reads as not
// measured.
bool measured(double rate) { return rate > 0; }

// A row starts dimmed, showing kMetricsPlaceholder with no detail, so its label and unit are on
// screen before any result exists.
MetricRowContent placeholderRow(const char* label, const char* unit) {
  return {label, kMetricsPlaceholder, unit, std::nullopt, true};
}

}  // namespace

// Row indexes are fixed: 0 one core, 1 all cores, 2 FP32, 3 FP16, 4 matmul, 5 copy.
std::array<MetricRowContent, 6> metricsCardRows(const std::optional<core::CPUResults>& cpu,
                                                const std::optional<core::GPUResults>& gpu) {
  constexpr const char* kOneCore = "CPU \u00b7 one core";
  constexpr const char* kAllCores = "CPU \u00b7 all cores";
  constexpr const char* kFP32 = "GPU \u00b7 FP32";
  constexpr const char* kFP16 = "GPU \u00b7 FP16";
  constexpr const char* kMatmul = "GPU \u00b7 matmul";
  constexpr const char* kCopy = "GPU \u00b7 copy";
  std::array<MetricRowContent, 6> rows = {
      placeholderRow(kOneCore, "Mwork/s"), placeholderRow(kAllCores, "Mwork/s"),
      placeholderRow(kFP32, "GFLOP/s"),    placeholderRow(kFP16, "GFLOP/s"),
      placeholderRow(kMatmul, "GFLOP/s"),  placeholderRow(kCopy, "GB/s"),
  };
  // Both CPU rows come from one result, so they are filled or left as placeholders together.
  if (cpu) {
    rows[0].value = formatC("%.1f", cpu->singleRate);
    rows[0].detail = formatC("%.2f s of work, best of 5 runs", cpu->singleBest);
    rows[0].dimmed = false;
    // A result always has at least one worker; the floor keeps a damaged
    // record from printing "inf%".
    double workers = double(std::max<int64_t>(cpu->workers, 1));
    // The scaling share is speedup over workers; for example, 8 workers at a 6.40x speedup give
    // 6.4 / 8 * 100 = 80% of perfect scaling.
    rows[1].value = formatC("%.0f", cpu->multiRate);
    rows[1].detail =
        formatC("%lld threads \u00b7 %.2fx \u00b7 %.0f%% of perfect scaling",
                static_cast<long long>(cpu->workers), cpu->speedup, cpu->speedup / workers * 100);
    rows[1].dimmed = false;
  }
  // Without a GPU section, all four GPU rows keep their placeholders, including an empty copy
  // detail.
  if (!gpu) return rows;

  // FP32 is filled whenever the section exists, even at zero. FP16, matmul and copy show only with
  // a positive sustained rate. The spread is a fraction, so 0.03 reads 3%.
  rows[2].value = formatC("%.0f", gpu->fp32.sustained);
  rows[2].detail =
      formatC("peak %.0f \u00b7 sample spread %.0f%%", gpu->fp32.peak, gpu->fp32.spread * 100);
  rows[2].dimmed = false;
  if (measured(gpu->fp16.sustained)) {
    rows[3].value = formatC("%.0f", gpu->fp16.sustained);
    rows[3].detail = formatC("%.1fx FP32 \u00b7 same instruction shape",
                             gpu->fp16.sustained / std::max(1e-9, gpu->fp32.sustained));
    rows[3].dimmed = false;
  }
  if (measured(gpu->matmul.sustained)) {
    rows[4].value = formatC("%.0f", gpu->matmul.sustained);
    rows[4].detail =
        formatC("peak %.0f \u00b7 fp16 in, fp32 accumulate \u00b7 the transformer primitive",
                gpu->matmul.peak);
    rows[4].dimmed = false;
  }
  if (measured(gpu->copy.sustained)) {
    rows[5].value = formatC("%.0f", gpu->copy.sustained);
    rows[5].detail =
        formatC("peak %.0f \u00b7 sample spread %.0f%% \u00b7 this is what caps token rate",
                gpu->copy.peak, gpu->copy.spread * 100);
    rows[5].dimmed = false;
  } else {
    // An unmeasured copy keeps its placeholder value and dimming but gains kCopySkippedDetail as
    // its detail.
    rows[5].detail = kCopySkippedDetail;
  }
  return rows;
}

// Column labels and scene names are read by index from render::fpsRenderResolutions and
// render::fpsSceneNames, so those tables need at least 3 and 6 entries.
FpsCardContent fpsCardContent(const std::optional<render::FPSResults>& fps) {
  FpsCardContent content;
  content.caption = "RENDERED FPS \u00b7 1080P / 1440P / 4K \u00b7 NO VSYNC";
  content.sceneHeader = "SCENE";
  for (size_t c = 0; c < content.columns.size(); ++c) {
    content.columns[c] = render::fpsRenderResolutions[c].label;
  }
  // Before the section arrives nothing is known; once it exists, a missing
  // combination did not produce a result.
  const std::string missing = fps ? kNotAvailable : kEmDash;
  for (size_t r = 0; r < content.rows.size(); ++r) {
    FpsRow& row = content.rows[r];
    row.scene = render::fpsSceneNames[r];
    for (size_t c = 0; c < row.cells.size(); ++c) {
      const render::FPSResult* result = nullptr;
      if (fps) {
        // A cell matches on both scene name and resolution label; find_if stops at the first
        // match, so later duplicates are ignored.
        auto it = std::find_if(fps->scenes.begin(), fps->scenes.end(), [&](const auto& s) {
          return s.name == row.scene && s.resolutionLabel() == content.columns[c];
        });
        if (it != fps->scenes.end()) result = &*it;
      }
      // Measured cells show the rounded average and the 1% low. Unmeasured cells repeat the
      // placeholder in both lines and are not marked measured.
      row.cells[c] =
          result ? FpsCell{formatC("%.0f", result->avg), formatC("1%% %.0f", result->low1), true}
                 : FpsCell{missing, "1% " + missing, false};
    }
  }
  return content;
}

MemoryCardContent memoryCardContent(const std::optional<core::MemoryResults>& memory,
                                    const std::optional<core::DiskResults>& disk) {
  auto cell = [](const char* label, const char* format, bool present, double value,
                 const char* unit) {
    // The 0 passed for an absent section is never formatted; the cell then shows a dimmed em dash.
    // RAM reads in GB/s with one decimal, disk in whole MB/s.
    return present ? StatCellContent{label, formatC(format, value), unit, false}
                   : StatCellContent{label, kEmDash, unit, true};
  };
  const bool m = memory.has_value();
  const bool d = disk.has_value();
  MemoryCardContent content;
  content.caption = "MEMORY & STORAGE";
  content.cells = {
      cell("RAM read", "%.1f", m, m ? memory->read.sustained : 0, "GB/s"),
      cell("RAM write", "%.1f", m, m ? memory->write.sustained : 0, "GB/s"),
      cell("RAM copy", "%.1f", m, m ? memory->copy.sustained : 0, "GB/s"),
      cell("Disk write", "%.0f", d, d ? disk->write.sustained : 0, "MB/s"),
      cell("Disk read", "%.0f", d, d ? disk->read.sustained : 0, "MB/s"),
  };
  content.footnote =
      "RAM: 256 MB single-thread stream. Disk: 256 MiB file on the boot volume, cache bypassed.";
  return content;
}

LlmCardContent llmCardContent(const std::optional<core::GPUResults>& gpu,
                              const std::optional<llm::LlmResults>& llm) {
  LlmCardContent content;
  // With an LLM section, the three fixed columns come from it and the function returns early; any
  // missing rate reads N/A.
  if (llm) {
    content.caption = "LOCAL LLM ESTIMATE \u00b7 MODELED (TEST SET 5)";
    auto rate = [](const std::optional<double>& value) {
      return value ? formatC("~%.0f tok/s", *value) : std::string(kNotAvailable);
    };
    content.columns = {
        {rate(llm->llmPrefillToks), "prefill 8B, 4096-token prompt"},
        {rate(llm->llmDecodeToks8B), "decode 8B Q4 (4.8 GB)"},
        {rate(llm->llmDecodeToks70B), "decode 70B Q4 (42 GB)"},
    };
    const auto& reason = llm->llmPrefillUnavailableReason;
    // The reason replaces the formula note only when the prefill rate is absent and the reason is
    // non-empty. Missing decode rates alone keep the formula note.
    content.note = !llm->llmPrefillToks && reason && !reason->empty()
                       ? "Prefill unavailable: " + *reason
                       : "Modeled, not measured inference: prefill = FP16 GEMM GFLOP/s / 16; "
                         "decode = 0.7 x read bandwidth / model size.";
    return content;
  }
  content.caption = "LOCAL LLM ESTIMATE";
  // Without a GPU section, estimates are asked for at a copy rate of 0. Each returned estimate
  // becomes one column; an empty list leaves no columns and selects the run-the-benchmark note.
  for (const core::ModelEstimate& estimate : core::modelEstimates(gpu ? gpu->copy.sustained : 0)) {
    content.columns.push_back({formatC("~%.0f tok/s", estimate.tokensPerSecond), estimate.name});
  }
  content.note = content.columns.empty()
                     ? "Run the benchmark to see estimated token rates."
                     : "Decode is bandwidth-bound at ~70% of the copy figure; prefill benefits "
                       "from the matmul score.";
  return content;
}

}  // namespace ostvale::app
