#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/cpu_bench.h"
#include "core/phases.h"
#include "platform/clock.h"
#include "platform/processors.h"

namespace ostvale::extended {

// The timed passes of the sustained CPU test.
struct PassStats {
  double median = 0;         // median pass rate, Mwork/s
  double spreadPercent = 0;  // (fastest - slowest) / fastest x 100
  double seconds = 0;        // the timed passes' total time
};

struct SustainedCPUResult {
  double rate = 0;       // all work over all timed passes' time, Mwork/s
  double stability = 0;  // slowest pass rate / fastest x 100
  PassStats pass;
  std::string hash;
};

struct SustainedCPUConfig {
  double passSeconds = 5.0;  // one core's share of one pass
  int timedPasses = 12;      // after one warm-up pass
  std::function<double()> clock = platform::now;
  std::function<int64_t()> activeProcessors = platform::activeProcessorCount;
};

// Keeps every active core busy with the base CPU workload for the timed
// passes and measures how far the all-core rate sags. Reports (sustained,
// i / passes) after each timed pass. The hash folds each pass's XOR of the
// per-core results, which depends only on the work, never on the timing.
SustainedCPUResult runSustainedCPU(uint64_t seed, const core::ProgressFn& progress,
                                   const SustainedCPUConfig& config = {});

}  // namespace ostvale::extended
