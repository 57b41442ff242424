/*
 * Maps each run phase to its caption and its share of overall progress, and folds section results
 * into the partial-results record. A constant table, indexed by the enum value, holds each phase's
 * label and start and end fractions. row looks up a phase, and label and fraction both go through
 * it. apply routes an update's variant payload to the matching optional field.
 */
#include "core/phases.h"

#include <algorithm>
#include <cmath>

namespace ostvale::core {
namespace {

// start and end are fractions of the whole run, from 0 to 1; in the table end is never below
// start.
struct PhaseRow {
  std::string_view label;
  double start;
  double end;
};

// Indexed by the phase's declaration order.
constexpr std::array<PhaseRow, kPhaseCount> kPhaseTable{{
    {"Checking system load and disk space\u2026", 0.00, 0.03},
    {"Measuring one CPU core\u2026", 0.03, 0.08},
    {"Measuring all CPU cores\u2026", 0.08, 0.13},
    {"Measuring RAM bandwidth\u2026", 0.13, 0.18},
    {"Measuring disk throughput\u2026", 0.18, 0.25},
    {"Measuring GPU FP32\u2026", 0.25, 0.30},
    {"Measuring GPU FP16\u2026", 0.30, 0.345},
    {"Measuring GPU matrix multiply\u2026", 0.345, 0.39},
    {"Measuring GPU memory bandwidth\u2026", 0.39, 0.44},
    {"Rendering FPS at 1080p, 1440p and 4K\u2026", 0.44, 0.61},
    {"Running the 60 second sustained segment\u2026", 0.61, 0.74},
    {"Mapping the memory hierarchy\u2026", 0.74, 0.82},
    {"Checking CPU integer, compression, AES and SHA\u2026", 0.82, 0.88},
    {"Running the INT8 and FP16 inference proxy\u2026", 0.88, 0.91},
    {"Verifying seeded compute results against CPU references\u2026", 0.91, 0.93},
    {"Running the test set 4 cache-latency sweep\u2026", 0.93, 0.945},
    {"Measuring host-to-GPU transfer and texture fill\u2026", 0.945, 0.97},
    {"Running random 4K and sustained disk tests\u2026", 0.97, 0.985},
    {"Measuring modeled LLM prefill and decode\u2026", 0.985, 1.0},
    {"Finished", 1.0, 1.0},
}};

const PhaseRow* row(BenchPhase phase) {
  auto index = static_cast<size_t>(phase);
  // A phase value outside the table gives null, which label turns into an empty view and fraction
  // into the range 0 to 1.
  return index < kPhaseTable.size() ? &kPhaseTable[index] : nullptr;
}

}  // namespace

std::string_view label(BenchPhase phase) {
  const PhaseRow* r = row(phase);
  return r ? r->label : std::string_view{};
}

double BenchProgress::fraction() const {
  const PhaseRow* r = row(phase);
  double start = r ? r->start : 0.0;
  double end = r ? r->end : 1.0;
  // NaN fails every comparison, so it lands on the phase's start.
  double w = within > 0 ? within : 0.0;
  // The scene phase may run past 1 (extra scenes), so only its floor is kept.
  if (phase != BenchPhase::gpuFPS) w = std::min(w, 1.0);
  // Example: memory, 0.13 to 0.18, with within 0.5 gives 0.13 + 0.05 × 0.5 = 0.155.
  double value = start + (end - start) * w;
  // gpuFPS at within 1.5 gives 0.44 + 0.17 × 1.5 = 0.695, kept because only 1.0 caps it; no value
  // falls below the phase's start.
  return std::clamp(value, start, 1.0);
}

void BenchPartialResults::apply(const BenchResultUpdate& update) {
  std::visit(
      [this](const auto& payload) {
        using T = std::decay_t<decltype(payload)>;
        // A later update of a kind replaces the earlier one, and an absent disk, GPU or scene
        // payload empties that field. The final else takes extended::ExpandedResults, the one
        // alternative left.
        if constexpr (std::is_same_v<T, PreflightResults>)
          preflight = payload;
        else if constexpr (std::is_same_v<T, CPUResults>)
          cpu = payload;
        else if constexpr (std::is_same_v<T, MemoryResults>)
          memory = payload;
        else if constexpr (std::is_same_v<T, std::optional<DiskResults>>)
          disk = payload;
        else if constexpr (std::is_same_v<T, std::optional<GPUResults>>)
          gpu = payload;
        else if constexpr (std::is_same_v<T, std::optional<render::FPSResults>>)
          fps = payload;
        else
          expanded = payload;
      },
      update.payload);
}

}  // namespace ostvale::core
