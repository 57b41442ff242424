#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/aligned_buffer.h"
#include "core/phases.h"
#include "extended/expanded_records.h"
#include "platform/clock.h"

namespace ostvale::extended {

struct MemoryTier {
  std::string tier;
  int64_t bytes = 0;
};

struct MemoryExtendedConfig {
  int64_t bufferBytes = 268435456;  // each of the two bandwidth buffers
  double window = 1.7;              // seconds per bandwidth pass
  std::vector<int64_t> ladderSizes = {16384,   65536,    262144,   1048576,
                                      4194304, 16777216, 67108864, 268435456};
  int64_t minChainNodes = 256;
  int64_t maxWarmupSteps = 200000;
  int64_t minSteps = 100000;  // timed loads per size, at least 4 per node
  int64_t maxSteps = 2000000;
  std::vector<MemoryTier> tiers = {
      {"l1", 32768}, {"l2", 262144}, {"l3", 8388608}, {"dram", 268435456}};
  double tierWindow = 0.8;
  std::function<double()> clock = platform::now;
  core::BufferAllocator allocate = core::allocateCacheAligned;
};

// The cache tier a block of `bytes` falls in: "l1" up to 128 KiB, "l2" up to
// 4 MiB, "l3" up to 64 MiB, "dram" above.
std::string latencyTier(int64_t bytes);

// Main-memory read, write and copy bandwidth, the latency ladder and the
// cache-tier read bandwidth, all from data seeded by `seed`. Reports
// (memoryLadder, 0.54 + 0.26 k / count) after each ladder size and 1 at the
// end. When a buffer cannot be allocated the test ends at once with the
// placeholder record, whose statistics say nothing was measured.
MemoryExtendedResults runMemoryExtended(uint64_t seed, const core::ProgressFn& progress,
                                        const MemoryExtendedConfig& config = {});

}  // namespace ostvale::extended
