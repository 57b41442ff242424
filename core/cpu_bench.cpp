/*
 * Measures the single-core and all-core throughput of a fixed CPU kernel. calibrate picks a block
 * count so that one pass on one core takes about the configured seconds, and runCPU runs one
 * untimed half pass before the timed single-core passes. The multi-core passes then give every
 * worker thread that same block count through concurrentPerform. Every kernel result is XORed into
 * a shared atomic sink, so the work cannot be dropped. Rates come from the median pass times, in
 * millions of work units per second.
 */
#include "core/cpu_bench.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

#include "core/timing.h"
#include "platform/processors.h"

namespace ostvale::core {
namespace {

// The result of every timed call is folded in here, so the compiler has to
// keep the work even though the test never looks at the value.
std::atomic<uint64_t> workSink{0};

// Relaxed ordering is enough because only the folded value matters, and workers in the all-core
// pass call this at the same time.
void keep(uint64_t value) { workSink.fetch_xor(value, std::memory_order_relaxed); }

}  // namespace

void concurrentPerform(int64_t iterations, const std::function<void(int64_t)>& body) {
  std::vector<std::jthread> threads;
  // The count is clamped at zero, so a negative iteration count cannot turn into a huge size_t.
  threads.reserve(static_cast<size_t>(std::max<int64_t>(iterations, 0)));
  std::vector<int64_t> missing;
  for (int64_t i = 0; i < iterations; ++i) {
    try {
      // body is captured by reference, which is safe because every thread is joined before this
      // function returns.
      threads.emplace_back([&body, i] { body(i); });
    } catch (const std::system_error&) {
      missing.push_back(i);  // no thread to be had: the work is still done, here
    }
  }
  // These run on the calling thread while the spawned threads may still be working.
  for (int64_t i : missing) body(i);
  threads.clear();  // joins every worker
}

uint64_t cpuWork(int64_t blocks) {
  uint64_t x = 0x9E3779B97F4A7C15ull;
  double acc = 1.0;
  for (int64_t b = 0; b < blocks; ++b) {
    for (int i = 0; i < 1024; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      // Multiply and add round separately: the build turns contraction off.
      acc = acc * 1.0000001 + static_cast<double>(x & 0xFFFF) * 0x1p-16;
    }
    // The square root once per block keeps acc bounded, since each step can add up to nearly 1 to
    // it.
    acc = std::sqrt(acc) + 1;
  }
  // Combining x with the rounded accumulator makes the result depend on both chains.
  return x + static_cast<uint64_t>(std::llround(acc));
}

int64_t calibrate(double seconds, const std::function<double()>& clock) {
  double start = clock();
  keep(cpuWork(128));
  double t = clock() - start;
  // The floor avoids dividing by zero when the clock does not advance. For example, 128 blocks in
  // 0.0128 s give 1e-4 s per block, so 1.7 s asks for 17000 blocks.
  double perBlock = std::max(t, 1e-6) / 128;
  double n = std::trunc(seconds / perBlock);
  // Any comparison with NaN is false, so this branch takes it.
  if (!(n >= 16)) return 16;  // also catches a NaN from a broken clock
  return n > 8000000 ? 8000000 : static_cast<int64_t>(n);
}

double spreadPercent(const std::vector<double>& times) {
  if (times.empty()) return 0;
  auto [lo, hi] = std::minmax_element(times.begin(), times.end());
  if (!(*hi > 0)) return 0;
  return (*hi - *lo) / std::max(medianValue(times), 1e-9) * 100;
}

CPUResults runCPU(const ProgressFn& progress, const CpuTestConfig& config) {
  auto report = [&](BenchPhase phase, double within) {
    if (progress) progress(BenchProgress{phase, within, std::nullopt});
  };
  const auto& clock = config.clock ? config.clock : std::function<double()>(platform::now);
  // At least one pass, so the medians below never see an empty list.
  int passes = std::max(config.passes, 1);

  report(BenchPhase::cpuSingle, 0);
  int64_t blocks = calibrate(config.calibrationSeconds, clock);
  keep(cpuWork(blocks / 2));

  std::vector<double> single;
  for (int k = 1; k <= passes; ++k) {
    double t0 = clock();
    keep(cpuWork(blocks));
    single.push_back(clock() - t0);
    report(BenchPhase::cpuSingle, static_cast<double>(k) / passes);
  }

  int64_t workUnits = blocks * cpuWorkUnitsPerBlock;
  report(BenchPhase::cpuMulti, 0);
  int64_t active =
      config.activeProcessors ? config.activeProcessors() : platform::activeProcessorCount();
  // Zero, negative or single-processor counts all run as one worker.
  int64_t workers = active < 2 ? 1 : active;

  std::vector<double> multi;
  for (int k = 1; k <= passes; ++k) {
    double t0 = clock();
    // Each worker does the full block count, so one pass does workers times workUnits of work.
    concurrentPerform(workers, [blocks](int64_t) { keep(cpuWork(blocks)); });
    multi.push_back(clock() - t0);
    report(BenchPhase::cpuMulti, static_cast<double>(k) / passes);
  }

  CPUResults r;
  r.workUnits = workUnits;
  r.blocks = blocks;
  r.workers = workers;
  r.singleBest = medianValue(single);
  r.multiElapsed = medianValue(multi);
  auto units = static_cast<double>(workUnits);
  auto fanOut = static_cast<double>(workers);
  r.singleRate = units / r.singleBest / 1e6;
  r.multiRate = units * fanOut / r.multiElapsed / 1e6;
  // Speedup is worker count times single time over multi time. For example, 4 workers, 1.0 s
  // single and 1.25 s multi give 3.2.
  r.speedup = fanOut * r.singleBest / r.multiElapsed;
  r.singleSpreadPercent = spreadPercent(single);
  r.multiSpreadPercent = spreadPercent(multi);
  // The per-pass rates floor each time at 1e-9 s.
  for (double t : single) r.singlePasses.push_back(units / std::max(t, 1e-9) / 1e6);
  for (double t : multi) r.multiPasses.push_back(units * fanOut / std::max(t, 1e-9) / 1e6);
  return r;
}

}  // namespace ostvale::core
