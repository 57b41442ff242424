#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/phases.h"
#include "core/records.h"
#include "extended/cache_latency.h"
#include "extended/correctness.h"
#include "extended/cpu_pack.h"
#include "extended/disk_extended.h"
#include "extended/expanded_records.h"
#include "extended/gpu_transfer.h"
#include "extended/inference.h"
#include "extended/memory_ladder.h"
#include "extended/sustained_cpu.h"
#include "extended/sustained_load.h"

namespace ostvale::extended {

// The suite's tests in the order it runs them, each given the run seed and
// the run's progress callback. A test whose result is optional returns
// nothing when it cannot run, and the suite puts its placeholder in place.
// Tests replace any step with a fake; the program uses the defaults.
struct ExpandedSteps {
  std::function<SustainedCPUResult(uint64_t, const core::ProgressFn&)> sustainedCPU;
  std::function<SustainedLoadResult(uint64_t, const core::ProgressFn&)> sustainedLoad;
  std::function<MemoryExtendedResults(uint64_t, const core::ProgressFn&)> memoryExtended;
  std::function<CPUPackResults(uint64_t, const core::ProgressFn&)> cpuPack;
  std::function<InferenceOutcome(uint64_t, const core::ProgressFn&)> inference;
  std::function<CacheLatencyResults(uint64_t, const core::ProgressFn&)> cacheLatency;
  std::function<CorrectnessResults(uint64_t, const MemoryExtendedResults&, const CPUPackResults&,
                                   const std::optional<InferenceResults>&, const core::ProgressFn&)>
      correctness;
  std::function<std::optional<GPUTransferResults>(uint64_t, const core::ProgressFn&)> gpuExtended;
  std::function<std::optional<DiskExtendedResults>(uint64_t, const core::ProgressFn&)> diskExtended;
};

// Sizes, windows and pass counts of the suite's tests; the defaults are the
// ones a run uses.
struct ExpandedSuiteConfig {
  SustainedCPUConfig sustainedCPU;
  SustainedLoadConfig sustainedLoad;
  MemoryExtendedConfig memory;
  CPUPackConfig cpuPack;
  InferenceConfig inference;
  CacheLatencyConfig cacheLatency;
  CorrectnessConfig correctness;
  GPUTransferConfig gpuTransfer;
  DiskExtendedConfig disk;
};

// The real tests with `config`.
ExpandedSteps expandedSuiteSteps(const ExpandedSuiteConfig& config = {});

// The text the run seed is derived from when the service issued none.
inline constexpr const char* kNoSeedText = "00000000000000000000000000000000";

// The 64-bit run seed every extended test starts from: a multiplicative hash
// of the seed text's bytes as they are (not lower-cased); never 0.
uint64_t expandedRunSeed(std::string_view seedText);

// The "seedChallenge" output hash: SHA-256 of a fixed prefix followed by the
// seed text in lower case, which ties the results to the issued seed.
std::string seedChallengeHash(std::string_view seedText);

// Runs the extended tests in order on the calling thread and gathers their
// records, output hashes, repeat statistics (with the base tests' and the
// 1080p scenes') and spread flags. Every report it makes carries no result
// update; the cache-latency phase is reported before the correctness phase.
ExpandedResults runExpandedSuite(const std::optional<core::SeedInfo>& seed,
                                 const core::CPUResults& baselineCPU,
                                 const core::MemoryResults& baselineMemory,
                                 const std::optional<core::GPUResults>& baselineGpu,
                                 const std::optional<render::FPSResults>& baselineFPS,
                                 const core::ProgressFn& progress,
                                 const ExpandedSteps& steps = expandedSuiteSteps());

}  // namespace ostvale::extended
