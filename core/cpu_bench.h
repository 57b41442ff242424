#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/phases.h"
#include "platform/clock.h"

namespace ostvale::core {

// Generator steps in one block of work; one step is one work unit.
inline constexpr int64_t cpuWorkUnitsPerBlock = 1024;

struct CpuTestConfig {
  double calibrationSeconds = 1.7;  // the length of one single-core pass
  int passes = 3;                   // timed passes on one core and on all
  std::function<double()> clock = platform::now;
  // Processors the run may use; the affinity mask of this process when unset.
  std::function<int64_t()> activeProcessors;
};

// `blocks` blocks of the measured kernel: a dependent chain of xorshift steps
// feeding a double-precision multiply and add, with one square root per
// block. Pure and deterministic; the result depends on every step.
uint64_t cpuWork(int64_t blocks);

// The number of blocks that takes about `seconds` on one core, 16 to 8,000,000.
int64_t calibrate(double seconds, const std::function<double()>& clock = platform::now);

// Runs body(0) ... body(iterations - 1), one thread per iteration, and
// returns when all have finished. An iteration that gets no thread runs on
// the calling thread afterwards, so every iteration always runs.
void concurrentPerform(int64_t iterations, const std::function<void(int64_t)>& body);

// Spread of pass times: (longest - shortest) / median x 100; 0 when the
// longest is not above 0.
double spreadPercent(const std::vector<double>& times);

// One core, then all cores; reports in the phases cpuSingle and cpuMulti.
CPUResults runCPU(const ProgressFn& progress, const CpuTestConfig& config = {});

}  // namespace ostvale::core
