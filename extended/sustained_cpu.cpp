/*
 * Measures all-core CPU throughput over repeated timed passes and how much the pass rate varies.
 * Blocks per pass are calibrated once, every pass runs `cpuWork` on each core in parallel, and the
 * first pass is an untimed warm-up. Per-pass rates give the median, spread and stability; total
 * work over total time gives the overall rate.
 */
#include "extended/sustained_cpu.h"

#include <algorithm>
#include <vector>

#include "extended/hashing.h"

namespace ostvale::extended {

SustainedCPUResult runSustainedCPU(uint64_t seed, const core::ProgressFn& progress,
                                   const SustainedCPUConfig& config) {
  const int64_t blocks = core::calibrate(config.passSeconds, config.clock);
  const int64_t active = config.activeProcessors ? config.activeProcessors() : 1;
  // A missing count, zero or one all run on a single core.
  const int64_t cores = active < 2 ? 1 : active;
  const double work = static_cast<double>(core::cpuWorkUnitsPerBlock * blocks * cores);
  const int passes = std::max(config.timedPasses, 1);

  Sha256Stream stream;
  std::vector<double> rates;
  double totalWork = 0;
  double totalTime = 0;
  std::vector<uint64_t> words(static_cast<size_t>(cores));
  // Runs passes + 1 times: pass 0 is the warm-up, 1 to passes are timed.
  for (int i = 0; i <= passes; ++i) {
    double t0 = config.clock();
    // Each core writes only its own slot; the slots are combined after the
    // join, so the word is the same whatever order the cores finish in.
    core::concurrentPerform(
        cores, [&](int64_t c) { words[static_cast<size_t>(c)] = core::cpuWork(blocks); });
    double elapsed = config.clock() - t0;
    if (!(elapsed > 1e-9)) elapsed = 1e-9;
    if (i == 0) continue;  // warm-up

    uint64_t word = 0;
    for (uint64_t w : words) word ^= w;
    rates.push_back(work / elapsed / 1e6);
    totalWork += work;
    totalTime += elapsed;
    // XORing in the pass number keeps equal words from different passes distinct in the stream.
    stream.appendWord(word ^ static_cast<uint64_t>(i));
    if (progress) {
      progress(core::BenchProgress{core::BenchPhase::sustained, static_cast<double>(i) / passes});
    }
  }

  SustainedCPUResult r;
  // Total work over total time weights each pass by its duration, unlike a mean of the rates.
  r.rate = totalWork / std::max(totalTime, 1e-9) / 1e6;
  auto [low, high] = std::minmax_element(rates.begin(), rates.end());
  // `passes` is at least 1, so `rates` is never empty; a fastest rate of 0 leaves stability and
  // spread at 0.
  if (*high > 0) {
    r.stability = *low / *high * 100;
    r.pass.spreadPercent = (*high - *low) / *high * 100;
  }
  r.pass.median = medianNumber(rates);
  r.pass.seconds = totalTime;
  r.hash = foldedTestHash(seed, stream);
  return r;
}

}  // namespace ostvale::extended
