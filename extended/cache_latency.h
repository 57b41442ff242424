#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/aligned_buffer.h"
#include "core/phases.h"
#include "extended/expanded_records.h"
#include "platform/clock.h"

namespace ostvale::extended {

// 8 KiB x 2^k for k = 0 ... 15: 8 KiB to 256 MiB.
std::vector<int64_t> cacheLatencySizes();

struct CacheLatencyConfig {
  std::vector<int64_t> sizes = cacheLatencySizes();  // measured in this order
  int passes = 5;                                    // timed chases per size
  int64_t minSteps = 500000;                         // loads per chase, at least 4 per node
  int64_t maxSteps = 2000000;
  std::function<double()> clock = platform::now;
  core::BufferAllocator allocate = core::allocateCacheAligned;
};

// The mean time of one dependent load for every size, over a chain that is
// one random cycle through the whole buffer. Reports (cacheLatency, k / count)
// after each size. A size whose buffers cannot be allocated ends the sweep
// with the points measured so far.
CacheLatencyResults runCacheLatency(uint64_t seed, const core::ProgressFn& progress,
                                    const CacheLatencyConfig& config = {});

}  // namespace ostvale::extended
