#pragma once

// Every text of the four result cards, as pure functions of the run sections
// they show. An absent section has not arrived yet or was not produced by the
// run; each value then shows a fixed placeholder, so no card changes shape.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/widget_content.h"
#include "core/records.h"
#include "llm/llm_records.h"
#include "render/fps_records.h"

namespace ostvale::app {

inline constexpr const char* kMetricsPlaceholder = "--";
inline constexpr const char* kEmDash = "\u2014";
inline constexpr const char* kNotAvailable = "N/A";

// CPU and GPU base figures: six rows, CPU first.
std::array<MetricRowContent, 6> metricsCardRows(const std::optional<core::CPUResults>& cpu,
                                                const std::optional<core::GPUResults>& gpu);

struct FpsCell {
  std::string value;      // average frames per second, or a placeholder
  std::string low;        // "1% " and the 1% low, or a placeholder
  bool measured = false;  // a result exists: the value is in the accent colour

  friend bool operator==(const FpsCell&, const FpsCell&) = default;
};

struct FpsRow {
  std::string scene;
  std::array<FpsCell, 3> cells;  // in the order of the resolution columns

  friend bool operator==(const FpsRow&, const FpsRow&) = default;
};

struct FpsCardContent {
  std::string caption;
  std::string sceneHeader;
  std::array<std::string, 3> columns;  // resolution labels
  std::array<FpsRow, 6> rows;          // in scene order

  friend bool operator==(const FpsCardContent&, const FpsCardContent&) = default;
};

// The scene grid: each cell shows the first result of its scene and
// resolution; a combination missing from existing results reads "N/A".
FpsCardContent fpsCardContent(const std::optional<render::FPSResults>& fps);

struct MemoryCardContent {
  std::string caption;
  std::array<StatCellContent, 5> cells;
  std::string footnote;
};

MemoryCardContent memoryCardContent(const std::optional<core::MemoryResults>& memory,
                                    const std::optional<core::DiskResults>& disk);

struct LlmRateColumn {
  std::string value;    // "~N tok/s" or "N/A"
  std::string caption;  // the model or the measurement it stands for

  friend bool operator==(const LlmRateColumn&, const LlmRateColumn&) = default;
};

struct LlmCardContent {
  std::string caption;
  // Empty when there is nothing to estimate from yet; the note then stands
  // alone under the caption, a size larger than a note under rates.
  std::vector<LlmRateColumn> columns;
  std::string note;
};

// The modelled figures when the final results carry an LLM section (`llm`),
// otherwise token-rate estimates from the GPU copy bandwidth.
LlmCardContent llmCardContent(const std::optional<core::GPUResults>& gpu,
                              const std::optional<llm::LlmResults>& llm);

}  // namespace ostvale::app
