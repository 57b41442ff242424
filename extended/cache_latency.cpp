/*
 * Measures memory latency at each buffer size by chasing pointers through a chain that forms one
 * random cycle. Each size's chain is built from a Sattolo order seeded from the run seed and the
 * node count. Each timing pass starts at the node where the previous pass ended. Every size and
 * its latency bits are fed into a SHA-256 stream, whose hex digest becomes outputHash.
 */
#include "extended/cache_latency.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "extended/cache_latency_lines.h"
#include "extended/hashing.h"
#include "extended/pointer_chase.h"

namespace ostvale::extended {
namespace {

// The 64-bit golden-ratio multiplier: spreads the run seed over all bits.
constexpr uint64_t kSeedMix = 0x9e3779b97f4a7c15ull;

}  // namespace

std::vector<int64_t> cacheLatencySizes() {
  std::vector<int64_t> sizes;
  // Sizes run from 8192 << 0 = 8 KiB up to 8192 << 15 = 256 MiB.
  for (int k = 0; k < 16; ++k) sizes.push_back(int64_t{8192} << k);
  return sizes;
}

CacheLatencyResults runCacheLatency(uint64_t seed, const core::ProgressFn& progress,
                                    const CacheLatencyConfig& config) {
  CacheLatencyResults results;
  results.method = kCacheLatencyMethod;
  // With the 64-bit product, the same seed always yields the same chains.
  const uint64_t mix = seed * kSeedMix;
  const int passes = std::max(config.passes, 1);
  uint64_t last = 0;
  Sha256Stream stream;

  const auto count = static_cast<double>(config.sizes.size());
  for (size_t k = 0; k < config.sizes.size(); ++k) {
    const int64_t size = config.sizes[k];
    // At 8 bytes per node the chain spans the whole size, with at least 64 nodes, e.g. 8 KiB gives
    // 1024 nodes.
    const int64_t n = std::max<int64_t>(64, size / 8);
    core::AlignedBuffer orderBuffer = config.allocate(n * 4);
    core::AlignedBuffer chainBuffer = config.allocate(n * 8);
    // An allocation failure ends the sweep, but the hash and the points measured so far are still
    // returned.
    if (!orderBuffer || !chainBuffer) break;
    auto* order = reinterpret_cast<uint32_t*>(orderBuffer.get());
    auto* chain = reinterpret_cast<uint64_t*>(chainBuffer.get());
    sattoloOrder(order, n, mix + 8 * static_cast<uint64_t>(n));
    linkChain(chain, order, n);
    // The order is needed only to link the chain, so its buffer is freed before timing.
    orderBuffer.reset();

    // Clamped between minSteps and maxSteps: 8 KiB gives 4n = 4096, raised to 500000, while 256
    // MiB gives 134217728, cut to 2000000. If minSteps exceeds maxSteps, maxSteps wins.
    const int64_t steps = std::min(std::max(4 * n, config.minSteps), config.maxSteps);
    // An untimed chase warms the chain. It starts from the end of the previous size's chase,
    // reduced modulo this size's node count.
    uint64_t node = cacheChase(chain, steps, last % static_cast<uint64_t>(n));
    double total = 0;
    for (int pass = 0; pass < passes; ++pass) {
      double t0 = config.clock();
      node = cacheChase(chain, steps, node);
      // Each pass counts as at least 1 ns, so a coarse clock never contributes zero time.
      total += std::max(config.clock() - t0, 1e-9);
    }
    last = node;
    // Mean time per load is the total time divided by passes × steps, in nanoseconds.
    double latencyNs = total / (static_cast<double>(passes) * static_cast<double>(steps)) * 1e9;

    stream.appendWord(static_cast<uint64_t>(size));
    stream.appendWord(std::bit_cast<uint64_t>(latencyNs));
    results.points.push_back(CacheLatencyPoint{size, latencyNs});
    if (progress) {
      progress(
          core::BenchProgress{core::BenchPhase::cacheLatency, static_cast<double>(k + 1) / count});
    }
  }
  results.outputHash = hexText(stream.digest());
  return results;
}

}  // namespace ostvale::extended
