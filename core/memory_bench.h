#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/phases.h"
#include "platform/clock.h"

namespace ostvale::core {

// Why the memory test gave no figures, for the report.
inline constexpr const char* kMemoryUnallocatable = "could not allocate the test buffers";

struct MemoryTestConfig {
  int64_t bytes = 268435456;  // each buffer, and the bytes of one read or write pass
  int passes = 7;             // timed passes of each kind
  std::function<double()> clock = platform::now;
};

// Folds `bytes` (a multiple of 8) of little-endian 64-bit words into one word
// through sixteen independent lanes, so the loop is bound by bandwidth rather
// than by a chain of dependent XORs.
uint64_t memoryRead(const void* p, int64_t bytes);

// `memoryRead` in the 128-bit form every x86-64 CPU has, whatever this one
// offers; `memoryRead` picks the widest form the CPU supports. Same value.
uint64_t memoryReadSse2(const void* p, int64_t bytes);

// Fills `bytes` (a multiple of 8) with a pattern derived from `seed`, whole
// 64-byte blocks at a time.
void memoryWrite(void* p, int64_t bytes, uint64_t seed);

// With three or more pass times, the list sorted with its slowest removed;
// shorter lists unchanged.
std::vector<double> trimmed(std::vector<double> times);

// Rates in GB/s of passes that each moved `multiplier` x `bytes`; all zero
// when a time is not positive or there are none.
Throughput throughput(double bytes, const std::vector<double>& times, double multiplier);

// Read, write and copy bandwidth over two buffers; reports in phase memory.
// When either buffer cannot be allocated the test ends at once with an
// all-zero record (bytes 0), and the run goes on.
MemoryResults runMemory(const ProgressFn& progress, const MemoryTestConfig& config = {});

}  // namespace ostvale::core
