#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/cpu_bench.h"
#include "core/disk_bench.h"
#include "core/gpu_bench.h"
#include "core/memory_bench.h"
#include "core/phases.h"
#include "core/preflight.h"
#include "core/records.h"

namespace ostvale::core {

// The steps a run calls, in the order it calls them. The defaults are the
// real measurements of the core; the program fills in the scene, extended and
// LLM steps from the libraries above the core, and tests replace any of them.
struct RunSteps {
  std::function<PreflightResults()> preflight;
  std::function<CPUResults(const ProgressFn&)> cpu;
  std::function<MemoryResults(const ProgressFn&)> memory;
  std::function<DiskOutcome(const ProgressFn&)> disk;
  std::function<std::optional<GPUResults>(const ProgressFn&)> gpu;
  std::function<std::optional<render::FPSResults>(const PhaseProgressFn&, render::FPSPreview*)> fps;
  std::function<extended::ExpandedResults(const std::optional<SeedInfo>&, const CPUResults&,
                                          const MemoryResults&, const std::optional<GPUResults>&,
                                          const std::optional<render::FPSResults>&,
                                          const ProgressFn&)>
      expanded;
  // The LLM suite always returns a record; absent only while no suite is plugged in.
  std::function<std::optional<llm::LlmResults>(const std::optional<std::string>&,
                                               const PhaseProgressFn&)>
      llm;
};

// The sizes and clocks of the core's own measurements; the defaults are the
// benchmark's, tests run them small.
struct CoreRunConfig {
  PreflightConfig preflight;
  CpuTestConfig cpu;
  MemoryTestConfig memory;
  DiskTestConfig disk;
  GPUTestConfig gpu;
};

// The core's own steps. Until the program plugs in the suites above the core,
// the scenes and the LLM section stay absent and the extended section is the
// suite's placeholder record.
RunSteps coreRunSteps(const CoreRunConfig& config = {});

// Performs a whole benchmark run on the calling thread and returns its record.
// Every progress report is a direct call of `progress` on this thread.
BenchResults runBenchmark(const std::optional<SeedInfo>& seed, render::FPSPreview* preview,
                          const ProgressFn& progress = {}, const RunSteps& steps = coreRunSteps());

}  // namespace ostvale::core
