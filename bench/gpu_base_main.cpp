// Runs the GPU base test with the program's sizes, then what the same work
// gives by other means in the same run: plain Vulkan on the same device (a
// copy, an FMA peak and fmaLoop itself, written for the bench outside the GPU
// layer), and on the host a memcpy of the copy test's buffers and a fused
// multiply-add loop on every core. Prints "NAME ours=VALUE ref=VALUE
// ratio=RATIO" lines for bench/gpu-base.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/plain_vulkan.h"
#include "core/gpu_bench.h"
#include "core/timing.h"

namespace {

using ostvale::core::now;

// Bytes read plus bytes written per second on one thread, like the GPU copy
// figure; the median of five passes after one warm-up.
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
  // The machine's load drifts while the bench runs, so each figure and its
  // references are measured in turn, three rounds, and the medians compared.
  constexpr int kRounds = 3;
  std::vector<double> copy, fp32, fp16, matmul, plainCopy, plainFma, plainSame, hostCopy, hostFma;
  const ostvale::bench::PlainVulkanSizes sizes{config.copyBytes, config.fmaThreads,
                                               config.fmaThreadgroup, config.iterations};
  for (int round = 0; round < kRounds; ++round) {
    auto gpu = ostvale::core::runGPU({}, config);
    if (!gpu) {
      std::fprintf(stderr, "runGPU gave no result\n");
      return 1;
    }
    if (round == 0) std::fprintf(stderr, "device: %s\n", gpu->deviceName.c_str());
    copy.push_back(gpu->copy.sustained);
    fp32.push_back(gpu->fp32.sustained);
    fp16.push_back(gpu->fp16.sustained);
    matmul.push_back(gpu->matmul.sustained);
    // As long as the base test gives each kernel: three passes of 1.7 s.
    auto plain = ostvale::bench::runPlainVulkan(gpu->deviceName, sizes, 3 * config.targetSeconds);
    if (!plain.error.empty()) {
      std::fprintf(stderr, "plain Vulkan: %s\n", plain.error.c_str());
      return 1;
    }
    plainCopy.push_back(*plain.copyGBps);
    plainFma.push_back(*plain.fmaPeakGflops);
    plainSame.push_back(*plain.fmaSameGflops);
    hostCopy.push_back(memcpyGBps(config.copyBytes));
    hostFma.push_back(hostFmaGflops());
    std::fprintf(stderr,
                 "round %d: copy %.2f plain %.2f host %.2f; fmaLoop %.1f plain same %.1f; "
                 "mmaLoop %.1f; plain peak %.1f host %.1f\n",
                 round + 1, copy.back(), plainCopy.back(), hostCopy.back(), fp32.back(),
                 plainSame.back(), matmul.back(), plainFma.back(), hostFma.back());
  }
  using ostvale::core::medianValue;
  line("copy", medianValue(copy), medianValue(hostCopy));
  line("copy_vs_plain", medianValue(copy), medianValue(plainCopy));
  line("fmaLoop", medianValue(fp32), medianValue(hostFma));
  line("fmaLoop_vs_plain_peak", medianValue(fp32), medianValue(plainFma));
  line("fmaLoop_vs_plain_same", medianValue(fp32), medianValue(plainSame));
  line("fmaHalfLoop", medianValue(fp16), medianValue(hostFma));
  line("mmaLoop", medianValue(matmul), medianValue(hostFma));
  line("mmaLoop_vs_plain_peak", medianValue(matmul), medianValue(plainFma));
  return 0;
}
