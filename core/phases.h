#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>

#include "core/records.h"

namespace ostvale::core {

// The phases of a run in declaration order. A run passes through them in this
// order, except that cacheLatency runs before correctness.
enum class BenchPhase {
  preflight,
  cpuSingle,
  cpuMulti,
  memory,
  disk,
  gpuFP32,
  gpuFP16,
  gpuMatmul,
  gpuCopy,
  gpuFPS,
  sustained,
  memoryLadder,
  cpuPack,
  inference,
  correctness,
  cacheLatency,
  gpuTransfer,
  diskExpanded,
  llm,
  finished,
};

inline constexpr int kPhaseCount = 20;

// The status caption shown while the phase runs.
std::string_view label(BenchPhase phase);

// The result of one finished section. Disk, GPU and scenes carry an optional
// payload: an absent one means that section could not run.
struct BenchResultUpdate {
  enum class Kind { preflight, cpu, memory, disk, gpu, fps, expanded };
  using Payload = std::variant<PreflightResults, CPUResults, MemoryResults,
                               std::optional<DiskResults>, std::optional<GPUResults>,
                               std::optional<render::FPSResults>, extended::ExpandedResults>;
  Payload payload;

  Kind kind() const { return static_cast<Kind>(payload.index()); }
};

struct BenchProgress {
  BenchProgress(BenchPhase phase, double within = 0,
                std::optional<BenchResultUpdate> resultUpdate = std::nullopt)
      : phase(phase), within(within), resultUpdate(std::move(resultUpdate)) {}

  BenchPhase phase;
  double within;
  std::optional<BenchResultUpdate> resultUpdate;

  // Where this report stands in the whole run, 0 to 1.
  double fraction() const;
};

// Sections received so far during a run; there is no LLM section.
struct BenchPartialResults {
  std::optional<PreflightResults> preflight;
  std::optional<CPUResults> cpu;
  std::optional<MemoryResults> memory;
  std::optional<DiskResults> disk;
  std::optional<GPUResults> gpu;
  std::optional<render::FPSResults> fps;
  std::optional<extended::ExpandedResults> expanded;

  void apply(const BenchResultUpdate& update);
};

using ProgressFn = std::function<void(const BenchProgress&)>;
using PhaseProgressFn = std::function<void(BenchPhase, double)>;

}  // namespace ostvale::core
