// Runs the GPU base test with the program's sizes, then measures on the host
// what the device's work stands beside on a CPU device: a memcpy of the copy
// test's buffers and a fused multiply-add loop on every core. Prints
// "NAME ours=VALUE ref=VALUE ratio=RATIO" lines for bench/gpu-base.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "core/gpu_bench.h"
#include "core/timing.h"

namespace {

using ostvale::core::now;

// Bytes read plus bytes written per second, like the GPU copy figure; the
// median of five passes after one warm-up.
double memcpyGBps(size_t bytes) {
  std::vector<unsigned char> from(bytes, 1), to(bytes, 0);
  std::vector<double> rates;
  for (int pass = 0; pass < 6; ++pass) {
    double start = now();
    std::memcpy(to.data(), from.data(), bytes);
    double seconds = now() - start;
    if (pass > 0) rates.push_back(2.0 * double(bytes) / seconds / 1e9);
  }
  volatile unsigned char sink = to[bytes / 2];
  (void)sink;
  return ostvale::core::medianValue(rates);
}

// Independent chains of x = fma(x, a, b), enough of them to fill the
// vector units; compiled for this machine so the compiler uses its FMA.
constexpr int kChains = 64;

void fmaChains(float* x, float a, float b, long rounds) {
  for (long r = 0; r < rounds; ++r)
    for (int j = 0; j < kChains; ++j) x[j] = std::fma(x[j], a, b);
}

// Single-precision GFLOP/s of fmaChains on every core: the median of three
// passes of about half a second each.
double hostFmaGflops() {
  unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  constexpr long kRounds = 1 << 27;
  std::vector<double> rates;
  for (int pass = 0; pass < 3; ++pass) {
    std::vector<double> sums(workers);
    double start = now();
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
      threads.emplace_back([w, &sums] {
        float x[kChains];
        for (int j = 0; j < kChains; ++j) x[j] = 0.5f + float(j % 4) + float(w);
        fmaChains(x, 0.999999f, 0.000001f, kRounds);
        double s = 0;
        for (float v : x) s += v;
        sums[w] = s;
      });
    }
    for (auto& t : threads) t.join();
    double seconds = now() - start;
    double checksum = 0;
    for (double s : sums) checksum += s;
    if (!std::isfinite(checksum)) std::fprintf(stderr, "host loop checksum is not finite\n");
    rates.push_back(double(workers) * kRounds * kChains * 2 / seconds / 1e9);
  }
  return ostvale::core::medianValue(rates);
}

void line(const char* name, double ours, double ref) {
  std::printf("%s ours=%.3f ref=%.3f ratio=%.3f\n", name, ours, ref, ref > 0 ? ours / ref : 0.0);
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ostvale::core::GPUTestConfig config;
  auto gpu = ostvale::core::runGPU({}, config);
  if (!gpu) {
    std::fprintf(stderr, "runGPU gave no result\n");
    return 1;
  }
  std::fprintf(stderr, "device: %s\n", gpu->deviceName.c_str());
  double copyRef = memcpyGBps(config.copyBytes);
  double fmaRef = hostFmaGflops();
  line("copy", gpu->copy.sustained, copyRef);
  line("fmaLoop", gpu->fp32.sustained, fmaRef);
  line("fmaHalfLoop", gpu->fp16.sustained, fmaRef);
  line("mmaLoop", gpu->matmul.sustained, fmaRef);
  return 0;
}
