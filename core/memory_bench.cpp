/*
 * Measures single-core read, write and copy bandwidth over two cache-aligned buffers. runMemory
 * fills both buffers and runs one untimed warm-up. It then times `passes` reads through
 * memoryRead, then writes through memoryWrite, then copies through memcpy, in that order.
 * keepMemory after each store pass keeps the stores from being dropped, and every read result
 * feeds a checksum. Each list of times loses its slowest pass in trimmed, and throughput turns it
 * into sustained, peak and spread rates.
 */
#include "core/memory_bench.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>

#include "core/aligned_buffer.h"
#include "core/numeric.h"
#include "core/timing.h"

namespace ostvale::core {
namespace {

// The sixteen lanes of `memoryRead` held in vector registers, so no lane
// lives in memory: 64-bit word j of every 128-byte block goes into lane j.
// Both return the offset after the last whole block and leave the lanes in
// `lane`.
int64_t foldBlocks(const unsigned char* p, int64_t bytes, uint64_t lane[16]) {
  // Eight 128-bit accumulators hold two words each; stored in order, they fill lanes 0 to 15
  // exactly as the AVX2 form's four 256-bit ones do, so both forms give the same lanes.
  __m128i a0 = _mm_setzero_si128(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
  int64_t offset = 0;
  // Only whole 128-byte blocks are folded: a 200-byte input folds bytes 0 to 127 and returns 128.
  for (; offset + 128 <= bytes; offset += 128) {
    const auto* block = reinterpret_cast<const __m128i*>(p + offset);
    a0 = _mm_xor_si128(a0, _mm_loadu_si128(block + 0));
    a1 = _mm_xor_si128(a1, _mm_loadu_si128(block + 1));
    a2 = _mm_xor_si128(a2, _mm_loadu_si128(block + 2));
    a3 = _mm_xor_si128(a3, _mm_loadu_si128(block + 3));
    a4 = _mm_xor_si128(a4, _mm_loadu_si128(block + 4));
    a5 = _mm_xor_si128(a5, _mm_loadu_si128(block + 5));
    a6 = _mm_xor_si128(a6, _mm_loadu_si128(block + 6));
    a7 = _mm_xor_si128(a7, _mm_loadu_si128(block + 7));
  }
  auto* out = reinterpret_cast<__m128i*>(lane);
  const __m128i all[8] = {a0, a1, a2, a3, a4, a5, a6, a7};
  for (int k = 0; k < 8; ++k) _mm_storeu_si128(out + k, all[k]);
  return offset;
}

// Compiled for AVX2 whatever the build's baseline, so it runs only when memoryRead's CPU check
// passes.
__attribute__((target("avx2"))) int64_t foldBlocksAvx2(const unsigned char* p, int64_t bytes,
                                                       uint64_t lane[16]) {
  __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
  int64_t offset = 0;
  for (; offset + 128 <= bytes; offset += 128) {
    const auto* block = reinterpret_cast<const __m256i*>(p + offset);
    a0 = _mm256_xor_si256(a0, _mm256_loadu_si256(block + 0));
    a1 = _mm256_xor_si256(a1, _mm256_loadu_si256(block + 1));
    a2 = _mm256_xor_si256(a2, _mm256_loadu_si256(block + 2));
    a3 = _mm256_xor_si256(a3, _mm256_loadu_si256(block + 3));
  }
  auto* out = reinterpret_cast<__m256i*>(lane);
  _mm256_storeu_si256(out + 0, a0);
  _mm256_storeu_si256(out + 1, a1);
  _mm256_storeu_si256(out + 2, a2);
  _mm256_storeu_si256(out + 3, a3);
  return offset;
}

// Tells the compiler the buffer's contents are looked at, so no pass of
// stores into it can be judged dead.
void keepMemory(const void* p) { asm volatile("" : : "r"(p) : "memory"); }

}  // namespace

namespace {

uint64_t memoryReadWith(const void* p, int64_t bytes, bool wide) {
  const auto* bytesPtr = static_cast<const unsigned char*>(p);
  uint64_t lane[16] = {};
  int64_t offset = wide ? foldBlocksAvx2(bytesPtr, bytes, lane) : foldBlocks(bytesPtr, bytes, lane);
  // The tail past the last whole block goes 8 bytes at a time into lane 0: 200 bytes read 128 + 9
  // × 8; with 205 bytes the last 5 are never read.
  for (; offset + 8 <= bytes; offset += 8) {
    uint64_t word;
    std::memcpy(&word, bytesPtr + offset, 8);
    lane[0] ^= word;
  }
  // The lanes are added, not XORed, so the total wraps modulo 2^64.
  uint64_t sum = 0;
  for (uint64_t l : lane) sum += l;
  return sum;
}

}  // namespace

uint64_t memoryRead(const void* p, int64_t bytes) {
  // One core needs wide loads to keep enough reads in flight to reach the
  // memory's bandwidth: 256-bit ones where the CPU has AVX2.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return memoryReadWith(p, bytes, avx2);
}

// Always the 128-bit path, so its result can be compared with memoryRead's on an AVX2 machine.
uint64_t memoryReadSse2(const void* p, int64_t bytes) { return memoryReadWith(p, bytes, false); }

void memoryWrite(void* p, int64_t bytes, uint64_t seed) {
  auto* bytesPtr = static_cast<unsigned char*>(p);
  // The pattern's two 32-byte halves are identical; past the whole 64-byte blocks, each 8-byte
  // word gets seed alone.
  const uint64_t pattern[8] = {
      seed, seed ^ 0x9E3779B97F4A7C15ull, seed + 0x0123456789ABCDEFull, ~seed,
      seed, seed ^ 0x9E3779B97F4A7C15ull, seed + 0x0123456789ABCDEFull, ~seed};
  int64_t offset = 0;
  for (; offset + 64 <= bytes; offset += 64) std::memcpy(bytesPtr + offset, pattern, 64);
  for (; offset + 8 <= bytes; offset += 8) std::memcpy(bytesPtr + offset, &seed, 8);
}

std::vector<double> trimmed(std::vector<double> times) {
  // Fewer than three times are kept whole, so two passes use both.
  if (times.size() < 3) return times;
  sortNumbers(times);
  times.pop_back();
  return times;
}

Throughput throughput(double bytes, const std::vector<double>& times, double multiplier) {
  if (times.empty()) return {};
  double sum = std::accumulate(times.begin(), times.end(), 0.0);
  auto [lo, hi] = std::minmax_element(times.begin(), times.end());
  // A zero, negative or NaN total or fastest time gives all-zero rates instead of an infinity.
  if (!(sum > 0) || !(*lo > 0)) return {};
  double perPass = multiplier * bytes;
  Throughput t;
  // Example: 268435456 bytes, multiplier 1, times 0.02 and 0.025 give sustained 2 × 268435456 /
  // 0.045 / 1e9 ≈ 11.93, peak ≈ 13.42, slowest ≈ 10.74 and spread ≈ 0.225.
  t.sustained = static_cast<double>(times.size()) * perPass / sum / 1e9;
  t.peak = perPass / *lo / 1e9;
  double slowest = perPass / std::max(*hi, 1e-9) / 1e9;
  t.spread = (t.peak - slowest) / std::max(t.sustained, 1e-9);
  return t;
}

MemoryResults runMemory(const ProgressFn& progress, const MemoryTestConfig& config) {
  auto report = [&](double within) {
    if (progress) progress(BenchProgress{BenchPhase::memory, within, std::nullopt});
  };
  const auto& clock = config.clock ? config.clock : std::function<double()>(platform::now);
  // Rounded down to a multiple of 8, e.g. 1001 becomes 1000; passes below 1 become 1, and each
  // timed pass moves progress by 1 / (3 × passes).
  const int64_t n = config.bytes & ~int64_t{7};
  const int passes = std::max(config.passes, 1);
  const double steps = 3.0 * passes;

  report(0);
  AlignedBuffer source = allocateCacheAligned(n);
  AlignedBuffer destination = allocateCacheAligned(n);
  // Either allocation failing ends the test with a default record after only the 0 report.
  if (!source || !destination) return {};
  unsigned char* src = source.get();
  unsigned char* dst = destination.get();

  // Both buffers are filled before anything is timed, with different seeds.
  memoryWrite(src, n, 0x9E3779B97F4A7C15ull);
  memoryWrite(dst, n, 0x0123456789ABCDEFull);

  // Warm-up: every page touched, the copy routine's path chosen.
  uint64_t checksum = 0;
  (void)memoryRead(src, n);
  memoryWrite(dst, n, 1);
  std::memcpy(dst, src, static_cast<size_t>(n));
  keepMemory(dst);

  std::vector<double> readTimes, writeTimes, copyTimes;
  int k = 0;
  for (int pass = 0; pass < passes; ++pass) {
    double t0 = clock();
    uint64_t r = memoryRead(src, n);
    readTimes.push_back(clock() - t0);
    // Each read's fold goes into the stored checksum, so no read pass is left unused.
    checksum ^= r;
    report(++k / steps);
  }
  for (int pass = 0; pass < passes; ++pass) {
    double t0 = clock();
    // Adding the pass number gives each pass a different seed, so no two passes write the same
    // values.
    memoryWrite(dst, n, 0xABCDEF0123456789ull + static_cast<uint64_t>(pass));
    keepMemory(dst);
    writeTimes.push_back(clock() - t0);
    report(++k / steps);
  }
  for (int pass = 0; pass < passes; ++pass) {
    double t0 = clock();
    std::memcpy(dst, src, static_cast<size_t>(n));
    keepMemory(dst);
    copyTimes.push_back(clock() - t0);
    report(++k / steps);
  }
  // The destination's first word reaches the checksum through lane 0, tying the last copy to the
  // result.
  checksum ^= memoryRead(dst, 8);

  MemoryResults results;
  results.bytes = n;
  auto size = static_cast<double>(n);
  results.read = throughput(size, trimmed(readTimes), 1);
  results.write = throughput(size, trimmed(writeTimes), 1);
  // A copy pass reads n bytes and writes n bytes, so it counts 2n.
  results.copy = throughput(size, trimmed(copyTimes), 2);
  results.checksum = checksum;
  return results;
}

}  // namespace ostvale::core
