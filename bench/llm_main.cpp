// Runs the LLM phase with the program's sizes and prints its figures beside
// the GPU base test's measured in the same run: the FP16 GEMM against
// mmaLoop and fmaHalfLoop, the read and KV-cache bandwidths against the
// device copy (read plus write bytes), and the phase's own time. Prints
// "NAME ours=VALUE ref=VALUE ratio=RATIO" lines for bench/llm.
#include <cstdio>
#include <optional>

#include "core/gpu_bench.h"
#include "core/timing.h"
#include "llm/llm_suite.h"

namespace {

void line(const char* name, const std::optional<double>& ours, double ref) {
  if (!ours) {
    std::printf("%s ours=N/A ref=%.3f ratio=N/A\n", name, ref);
    return;
  }
  std::printf("%s ours=%.3f ref=%.3f ratio=%.3f\n", name, *ours, ref, ref > 0 ? *ours / ref : 0.0);
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  auto gpu = ostvale::core::runGPU({});
  if (!gpu) {
    std::fprintf(stderr, "runGPU gave no result\n");
    return 1;
  }
  std::fprintf(stderr, "device: %s; mmaLoop %.1f fmaHalfLoop %.1f GFLOP/s, copy %.2f GB/s\n",
               gpu->deviceName.c_str(), gpu->matmul.sustained, gpu->fp16.sustained,
               gpu->copy.sustained);
  const double start = ostvale::core::now();
  const auto llm = ostvale::llm::runLlmSuite(std::nullopt);
  const double seconds = ostvale::core::now() - start;
  if (llm.llmPrefillUnavailableReason)
    std::fprintf(stderr, "prefill: %s\n", llm.llmPrefillUnavailableReason->c_str());
  if (llm.llmDecodeUnavailableReason)
    std::fprintf(stderr, "decode: %s\n", llm.llmDecodeUnavailableReason->c_str());
  if (llm.llmKvCacheUnavailableReason)
    std::fprintf(stderr, "KV cache: %s\n", llm.llmKvCacheUnavailableReason->c_str());
  line("gemm_vs_mmaLoop", llm.llmPrefillGflops, gpu->matmul.sustained);
  line("gemm_vs_fmaHalfLoop", llm.llmPrefillGflops, gpu->fp16.sustained);
  line("read_vs_copy", llm.llmDecodeBandwidthGBs, gpu->copy.sustained);
  line("kv_vs_copy", llm.llmKvCacheBandwidthGBs, gpu->copy.sustained);
  std::printf("phase_seconds %.1f\n", seconds);
  return 0;
}
