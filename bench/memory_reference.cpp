// The reference for bench/memory-disk: the C library's own streaming
// routines over buffers of the same size, timed the same way (seven passes
// after a warm-up, the slowest dropped, bytes over total time). Reading is a
// memchr for a byte the buffer does not hold; writing is memset; copying is
// memcpy, counting the bytes read and written.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr size_t kBytes = 268435456;
constexpr int kPasses = 7;

double now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

double sustainedGBps(std::vector<double> times, double bytesPerPass) {
  std::sort(times.begin(), times.end());
  times.pop_back();
  double total = 0;
  for (double t : times) total += t;
  return times.size() * bytesPerPass / total / 1e9;
}

template <typename Pass>
double timePasses(Pass pass, double bytesPerPass) {
  std::vector<double> times;
  for (int k = 0; k < kPasses; ++k) {
    double t0 = now();
    pass(k);
    times.push_back(now() - t0);
  }
  return sustainedGBps(times, bytesPerPass);
}

}  // namespace

int main() {
  auto* src = static_cast<unsigned char*>(std::aligned_alloc(64, kBytes));
  auto* dst = static_cast<unsigned char*>(std::aligned_alloc(64, kBytes));
  if (!src || !dst) return 1;
  std::memset(src, 0x11, kBytes);
  std::memset(dst, 0x22, kBytes);
  volatile const void* found = std::memchr(src, 0x5A, kBytes);
  std::memcpy(dst, src, kBytes);

  double read = timePasses([&](int) { found = std::memchr(src, 0x5A, kBytes); }, kBytes);
  double write = timePasses([&](int k) { std::memset(dst, 0x30 + k, kBytes); }, kBytes);
  double copy = timePasses([&](int) { std::memcpy(dst, src, kBytes); }, 2.0 * kBytes);
  std::printf("memory_read_GBps %.4f\n", read);
  std::printf("memory_write_GBps %.4f\n", write);
  std::printf("memory_copy_GBps %.4f\n", copy);
  std::printf("checked %d\n", found == nullptr && dst[kBytes - 1] == 0x11 ? 1 : 0);
  std::free(src);
  std::free(dst);
  return 0;
}
