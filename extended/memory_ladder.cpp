/*
 * Fills two buffers A and B of `bufferBytes` from the seed, then times read passes over A, write
 * passes over B and copy passes from A to B, then a latency ladder of shuffled pointer chains and
 * a read-bandwidth figure per cache tier. One SHA-256 stream collects a word or sample from every
 * timed pass, chase and tier read, and it is folded with the seed into `outputHash`. Any failed
 * allocation returns the placeholder record at once, dropping what was already measured.
 */
#include "extended/memory_ladder.h"

#include <algorithm>
#include <cstring>

#include "core/memory_bench.h"
#include "extended/expanded_placeholders.h"
#include "extended/hashing.h"
#include "extended/pointer_chase.h"
#include "extended/three_pass.h"

namespace ostvale::extended {
namespace {

// XORed into the run seed for the first fill of B, so the two buffers never
// hold the same data. Part of the test's hash: fixed for a build.
constexpr uint64_t kSecondBufferMask = 0x6a09e667f3bcc908ull;

// The bytes of B the write and copy passes append to the stream: enough to
// tie the hash to what was written without timing a second read of B.
constexpr int64_t kSampleBytes = 4096;

// Keeps the chase's last node alive without feeding it anywhere.
void keepNode(uint64_t node) { asm volatile("" : : "r"(node)); }

}  // namespace

// The bounds are inclusive: a 131072-byte ladder size is "l1", 262144 is "l2", 67108864 is "l3"
// and 268435456 is "dram".
std::string latencyTier(int64_t bytes) {
  if (bytes <= 131072) return "l1";
  if (bytes <= 4194304) return "l2";
  if (bytes <= 67108864) return "l3";
  return "dram";
}

MemoryExtendedResults runMemoryExtended(uint64_t seed, const core::ProgressFn& progress,
                                        const MemoryExtendedConfig& config) {
  auto report = [&](double within) {
    if (progress) progress(core::BenchProgress{core::BenchPhase::memoryLadder, within});
  };
  const int64_t bytes = config.bufferBytes;
  const auto amount = static_cast<double>(bytes);
  // Capped at the buffer size, so a buffer under 4096 bytes is never sampled past its end.
  const size_t sample = static_cast<size_t>(std::min(kSampleBytes, bytes));
  core::AlignedBuffer a = config.allocate(bytes);
  core::AlignedBuffer b = config.allocate(bytes);
  if (!a || !b) return placeholderMemoryExtended();

  MemoryExtendedResults r;
  core::memoryWrite(a.get(), bytes, seed);
  // B gets a different seed, so B never starts as a copy of A.
  core::memoryWrite(b.get(), bytes, seed ^ kSecondBufferMask);
  Sha256Stream stream;

  (void)core::memoryRead(a.get(), bytes);
  // Each pass appends the read's result word, which keeps the read from being discarded and ties
  // the hash to A's contents.
  r.readStat = runThreePasses(
      config.window,
      [&] {
        stream.appendWord(core::memoryRead(a.get(), bytes));
        return amount;
      },
      config.clock);
  r.read = r.readStat.median / 1e9;

  // An untimed write over all of B, before the timed write passes.
  core::memoryWrite(b.get(), bytes, seed);
  r.writeStat = runThreePasses(
      config.window,
      [&] {
        // Timed passes write with seed + 1 and append only the first `sample` bytes of B.
        core::memoryWrite(b.get(), bytes, seed + 1);
        stream.append(b.get(), sample);
        return amount;
      },
      config.clock);
  r.write = r.writeStat.median / 1e9;

  std::memcpy(b.get(), a.get(), static_cast<size_t>(bytes));
  r.copyStat = runThreePasses(
      config.window,
      [&] {
        std::memcpy(b.get(), a.get(), static_cast<size_t>(bytes));
        stream.append(b.get(), sample);
        // A copy counts twice the buffer, as each byte is read from A and written to B.
        return 2 * amount;
      },
      config.clock);
  r.copy = r.copyStat.median / 1e9;

  const auto sizes = static_cast<double>(config.ladderSizes.size());
  for (size_t k = 0; k < config.ladderSizes.size(); ++k) {
    const int64_t size = config.ladderSizes[k];
    // One 8-byte node per 64 bytes of ladder size, at least `minChainNodes`: 16384 gives 256
    // nodes, 268435456 gives 4194304.
    const int64_t n = std::max(config.minChainNodes, size / 64);
    core::AlignedBuffer orderBuffer = config.allocate(n * 8);
    core::AlignedBuffer chainBuffer = config.allocate(n * 8);
    if (!orderBuffer || !chainBuffer) return placeholderMemoryExtended();
    auto* order = reinterpret_cast<uint64_t*>(orderBuffer.get());
    auto* chain = reinterpret_cast<uint64_t*>(chainBuffer.get());
    // Seeded by size + seed, so each size has its own order and a run repeats it exactly.
    fisherYatesOrder(order, n, static_cast<uint64_t>(size) + seed);
    linkChain(chain, order, n);

    // The warm-up chase starts at node 0, and the timed chase continues from where it stopped.
    uint64_t node = cacheChase(chain, std::min(n, config.maxWarmupSteps), 0);
    // Four steps per node, clamped to [minSteps, maxSteps]: 256 nodes give 1024, raised to 100000;
    // 4194304 nodes give 16777216, cut to 2000000.
    const int64_t steps = std::min(std::max(4 * n, config.minSteps), config.maxSteps);
    double t0 = config.clock();
    node = cacheChase(chain, steps, node);
    double elapsed = config.clock() - t0;
    // A zero, negative or NaN time becomes 1e-9 s, so the nanoseconds-per-step latency stays
    // positive and defined.
    if (!(elapsed > 1e-9)) elapsed = 1e-9;
    keepNode(node);

    r.latency.push_back(
        LatencyPoint{size, elapsed / static_cast<double>(steps) * 1e9, latencyTier(size)});
    // Mixes the size with the elapsed nanoseconds, so this word depends on timing.
    stream.appendWord(static_cast<uint64_t>(size) ^ static_cast<uint64_t>(elapsed * 1e9));
    // With 8 sizes the reports run from 0.5725 after the first size to 0.8 after the last.
    report(std::min(1.0, 0.54 + 0.26 * static_cast<double>(k + 1) / sizes));
  }

  for (const MemoryTier& tier : config.tiers) {
    core::AlignedBuffer buffer = config.allocate(tier.bytes);
    if (!buffer) return placeholderMemoryExtended();
    core::memoryWrite(buffer.get(), tier.bytes, static_cast<uint64_t>(tier.bytes) + seed);
    (void)core::memoryRead(buffer.get(), tier.bytes);
    KernelStat stat = runThreePasses(
        config.tierWindow,
        [&] {
          stream.appendWord(core::memoryRead(buffer.get(), tier.bytes));
          return static_cast<double>(tier.bytes);
        },
        config.clock);
    r.cacheTiers.push_back(CacheTierResult{tier.tier, tier.bytes, stat.median / 1e9});
  }

  report(1);
  r.outputHash = foldedTestHash(seed, stream);
  return r;
}

}  // namespace ostvale::extended
