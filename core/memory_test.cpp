#include "core/memory_test.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>

#include "core/timing.h"

namespace ostvale::core {
namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<unsigned char, FreeDeleter>;

// Four little-endian 64-bit words, as the compiler's vector type.
typedef uint64_t Lanes4 __attribute__((vector_size(32)));

AlignedBuffer allocate(int64_t bytes) {
  if (bytes <= 0) return nullptr;
  // aligned_alloc wants a size that is a multiple of the alignment.
  auto size = (static_cast<uint64_t>(bytes) + 63) & ~uint64_t{63};
  return AlignedBuffer(static_cast<unsigned char*>(std::aligned_alloc(64, size)));
}

// Tells the compiler the buffer's contents are looked at, so no pass of
// stores into it can be judged dead.
void keepMemory(const void* p) { asm volatile("" : : "r"(p) : "memory"); }

}  // namespace

// Two builds, picked when the program loads: 256-bit loads where the CPU has
// AVX2, 128-bit ones otherwise. One core needs the wide loads to keep enough
// reads in flight to reach the memory's bandwidth.
__attribute__((target_clones("avx2", "default")))
uint64_t memoryRead(const void* p, int64_t bytes) {
  const auto* bytesPtr = static_cast<const unsigned char*>(p);
  // Sixteen 64-bit lanes held as four vectors of four: lane 4k + e is element
  // e of a[k], so every lane stays in a register.
  Lanes4 a0{}, a1{}, a2{}, a3{};
  int64_t offset = 0;
  for (; offset + 128 <= bytes; offset += 128) {
    Lanes4 w0, w1, w2, w3;
    std::memcpy(&w0, bytesPtr + offset, 32);
    std::memcpy(&w1, bytesPtr + offset + 32, 32);
    std::memcpy(&w2, bytesPtr + offset + 64, 32);
    std::memcpy(&w3, bytesPtr + offset + 96, 32);
    a0 ^= w0;
    a1 ^= w1;
    a2 ^= w2;
    a3 ^= w3;
  }
  uint64_t lane[16];
  const Lanes4 all[4] = {a0, a1, a2, a3};
  std::memcpy(lane, all, sizeof lane);
  for (; offset + 8 <= bytes; offset += 8) {
    uint64_t word;
    std::memcpy(&word, bytesPtr + offset, 8);
    lane[0] ^= word;
  }
  uint64_t sum = 0;
  for (uint64_t l : lane) sum += l;
  return sum;
}

void memoryWrite(void* p, int64_t bytes, uint64_t seed) {
  auto* bytesPtr = static_cast<unsigned char*>(p);
  const uint64_t pattern[8] = {seed, seed ^ 0x9E3779B97F4A7C15ull, seed + 0x0123456789ABCDEFull, ~seed,
                               seed, seed ^ 0x9E3779B97F4A7C15ull, seed + 0x0123456789ABCDEFull, ~seed};
  int64_t offset = 0;
  for (; offset + 64 <= bytes; offset += 64) std::memcpy(bytesPtr + offset, pattern, 64);
  for (; offset + 8 <= bytes; offset += 8) std::memcpy(bytesPtr + offset, &seed, 8);
}

std::vector<double> trimmed(std::vector<double> times) {
  if (times.size() < 3) return times;
  std::sort(times.begin(), times.end());
  times.pop_back();
  return times;
}

Throughput throughput(double bytes, const std::vector<double>& times, double multiplier) {
  if (times.empty()) return {};
  double sum = std::accumulate(times.begin(), times.end(), 0.0);
  auto [lo, hi] = std::minmax_element(times.begin(), times.end());
  if (!(sum > 0) || !(*lo > 0)) return {};
  double perPass = multiplier * bytes;
  Throughput t;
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
  const int64_t n = config.bytes & ~int64_t{7};
  const int passes = std::max(config.passes, 1);
  const double steps = 3.0 * passes;

  report(0);
  AlignedBuffer source = allocate(n);
  AlignedBuffer destination = allocate(n);
  if (!source || !destination) return {};
  unsigned char* src = source.get();
  unsigned char* dst = destination.get();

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
    checksum ^= r;
    report(++k / steps);
  }
  for (int pass = 0; pass < passes; ++pass) {
    double t0 = clock();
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
  checksum ^= memoryRead(dst, 8);

  MemoryResults results;
  results.bytes = n;
  auto size = static_cast<double>(n);
  results.read = throughput(size, trimmed(readTimes), 1);
  results.write = throughput(size, trimmed(writeTimes), 1);
  results.copy = throughput(size, trimmed(copyTimes), 2);
  results.checksum = checksum;
  return results;
}

}  // namespace ostvale::core
