/*
 * Runs the LLM benchmark on the system's default GPU and fills one LlmResults, in which each
 * figure is either present or paired with a reason it is absent. runLlmSuite builds the device,
 * queue and shader library, then calls the helpers in a fixed order: the decode bandwidth sweep,
 * the FP16 GEMM check and prefill shapes, INT8, the KV cache, then repeats of the headline prefill
 * and decode rates. Every helper writes into the same results object. measureRepeatability reads
 * what measureDecode and measurePrefill stored to choose its sizes. Progress is reported as a
 * fraction of the llm phase, rising from 0.05 to 1.0.
 */
#include "llm/llm_suite.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/numeric.h"
#include "gpu/dispatch.h"
#include "llm/llm_diagnostics.h"
#include "llm/llm_measurements.h"
#include "llm/llm_platform_texts.h"
#include "platform/sysctl.h"

namespace ostvale::llm {
namespace {

// Weight sizes in GB that the decode estimates divide the measured bandwidth by; the 70B one is
// used only when llmFits70B passes.
constexpr double kWeights8BGB = 4.8;
constexpr double kWeights70BGB = 42;

// Every figure the suite stores has three decimals.
double rounded(double value) { return core::roundTo(value, 3); }

// Builds the method wording: (1, 5, "timed passes") gives "median of 5 timed passes after 1
// warm-up", and any warm-up count other than 1 takes the plural.
std::string countsText(int warmups, int timed, const char* what) {
  return "median of " + std::to_string(timed) + " " + what + " after " + std::to_string(warmups) +
         " warm-up" + (warmups == 1 ? "" : "s");
}

// The decode sweep and the figures of its headline point (step 3).
void measureDecode(gpu::Device& device, gpu::CommandQueue& queue, const gpu::Library& library,
                   const LlmConfig& config, LlmResults& r) {
  auto pipeline = gpu::computePipeline(device, library, "llmRead");
  // Without the pipeline, every configured buffer size still gets a point with no bandwidth, so
  // the headline search below finds none and the reason lists each size.
  if (!pipeline) {
    llmLoud("the read-bandwidth pipeline could not be built; decode is N/A");
    for (int64_t bytes : config.readBytes) {
      r.llmDecodePoints.push_back(
          {bytes, std::nullopt, "the read-bandwidth compute pipeline could not be built"});
    }
  } else {
    const std::string method =
        countsText(config.readWarmups, config.readTimed, "timed passes") + "; source read only";
    for (int64_t bytes : config.readBytes) {
      // A size that fails keeps its point, with the failure text stored where the method would go.
      LlmRate rate = llmReadBandwidth(device, queue, pipeline, bytes, config);
      if (rate.value) {
        r.llmDecodePoints.push_back({bytes, rounded(*rate.value), method});
      } else {
        r.llmDecodePoints.push_back({bytes, std::nullopt, rate.failure});
      }
    }
  }

  // The headline is the largest buffer that measured: points at 64 MiB (measured) and 1 GiB
  // (failed) give the 64 MiB point.
  const LlmDecodePoint* headline = nullptr;
  for (const LlmDecodePoint& point : r.llmDecodePoints) {
    if (point.bandwidthGBs && (!headline || point.bytes > headline->bytes)) headline = &point;
  }
  // With no measured point, the reason joins every point's text as "1024 B: first failure; 2048 B:
  // second failure", and no bandwidth or token rates are stored.
  if (!headline) {
    std::string reason;
    for (const LlmDecodePoint& point : r.llmDecodePoints) {
      if (!reason.empty()) reason += "; ";
      reason += std::to_string(point.bytes) + " B: " + point.method;
    }
    r.llmDecodeUnavailableReason = reason;
    return;
  }
  const double bandwidth = *headline->bandwidthGBs;
  r.llmDecodeBandwidthGBs = rounded(bandwidth);
  r.llmDecodeBufferBytes = headline->bytes;
  // Example: 400 GB/s gives 0.7 × 400 / 4.8 = 58.333 tokens per second.
  r.llmDecodeToks8B = rounded(llmDecodeTokensPerSecond(bandwidth, kWeights8BGB));
  // The 70B figure is stored only when the memory size read through sysctl passes llmFits70B;
  // otherwise it stays absent.
  if (llmFits70B(platform::sysctl("hw.memsize"))) {
    r.llmDecodeToks70B = rounded(llmDecodeTokensPerSecond(bandwidth, kWeights70BGB));
  }
}

// The prefill shapes and the headline figures (step 6).
void measurePrefill(gpu::Device& device, gpu::CommandQueue& queue,
                    const std::shared_ptr<gpu::ComputePipeline>& gemm, const LlmConfig& config,
                    const core::PhaseProgressFn& report, LlmResults& r) {
  const std::string method = std::string(kGemmMethodPrefix) + "; " +
                             countsText(config.gemmWarmups, config.gemmTimed, "timed dispatches");
  // Only the first failing shape's text is kept; it is used below when the headline shape failed.
  std::optional<std::string> firstFailure;
  for (size_t i = 0; i < config.gemmPrompts.size(); ++i) {
    const int64_t m = config.gemmPrompts[i];
    LlmRate rate = llmF16GemmGFlops(device, queue, gemm, m, config.gemmN, config.gemmK, config);
    if (rate.value) {
      // The GEMM rate and the prefill rate modelled from it are both rounded; a failed shape
      // stores its failure text in place of the method.
      r.llmPrefillShapes.push_back(
          {m, rounded(*rate.value), rounded(llmPrefillTokensPerSecond(*rate.value)), method});
    } else {
      r.llmPrefillShapes.push_back({m, std::nullopt, std::nullopt, rate.failure});
      if (!firstFailure) firstFailure = rate.failure;
    }
    // 0.7 after the long prompt, 0.9 after the short one.
    report(core::BenchPhase::llm, 0.5 + 0.4 * double(i + 1) / double(config.gemmPrompts.size()));
  }
  // An empty prompt list leaves every prefill headline field unset, with no reason given.
  if (r.llmPrefillShapes.empty()) return;
  // The first configured prompt is the headline. When it failed it is also the first failure, so
  // firstFailure carries its own text; later shapes that succeeded do not stand in for it.
  const LlmPrefillShape& headline = r.llmPrefillShapes.front();
  if (headline.prefillToks) {
    r.llmPrefillToks = headline.prefillToks;
    r.llmPrefillGflops = headline.gemmGflops;
  } else {
    r.llmPrefillUnavailableReason = firstFailure;
  }
}

// The INT8 rate behind its correctness check (step 7).
void measureInt8(gpu::Device& device, gpu::CommandQueue& queue, const gpu::Library& library,
                 const std::optional<std::string>& seed, const LlmConfig& config, LlmResults& r) {
  auto pipeline = gpu::computePipeline(device, library, "llmInt8Gemm");
  if (!pipeline) {
    r.llmInt8GemmUnavailableReason = "the INT8 GEMM pipeline could not be built";
    return;
  }
  // The timed rate runs only after the seeded check passes, and the check's note is appended to
  // the method text.
  LlmCheck check = llmCheckInt8Correctness(device, queue, pipeline, seed);
  if (!check.ok) {
    llmLoud("INT8 GEMM failed its correctness check: " + check.note);
    r.llmInt8GemmUnavailableReason =
        "INT8 GEMM failed the seeded correctness check against the CPU reference (" + check.note +
        ")";
    return;
  }
  LlmRate rate = llmInt8GemmRate(device, queue, pipeline, config);
  if (!rate.value) {
    r.llmInt8GemmUnavailableReason = rate.failure;
    return;
  }
  const std::string size = std::to_string(config.int8Size);
  // The rate arrives in operations per second, so 2.5e13 becomes 25.0 TOPS.
  r.llmInt8GemmTops = rounded(*rate.value / 1e12);
  r.llmInt8GemmMethod = std::string(kInt8MethodPrefix) + ", " + size + "x" + size + "x" + size +
                        "; median of " + std::to_string(config.int8Timed) + " dispatches; " +
                        check.note;
}

// The KV-cache read pattern (step 8).
void measureKvCache(gpu::Device& device, gpu::CommandQueue& queue, const gpu::Library& library,
                    const LlmConfig& config, LlmResults& r) {
  auto pipeline = gpu::computePipeline(device, library, "llmKvRead");
  if (!pipeline) {
    r.llmKvCacheUnavailableReason = "the KV-cache read pipeline could not be built";
    return;
  }
  LlmRate rate = llmKvCacheBandwidth(device, queue, pipeline, config);
  if (!rate.value) {
    r.llmKvCacheUnavailableReason = rate.failure;
    return;
  }
  const KvShape& kv = config.kv;
  r.llmKvCacheBandwidthGBs = rounded(*rate.value);
  r.llmKvCacheBytes = static_cast<int64_t>(kv.bytes());
  // The shift by 20 gives whole mebibytes, truncated: 100,000,000 bytes shows as 95.
  r.llmKvCacheMethod =
      "KV-cache read pattern: " + std::to_string(kv.heads) + " heads x " +
      std::to_string(kv.depthVecs) + " float4 per head x " + std::to_string(kv.layers) +
      " layers, " + std::to_string(kv.chunks) + " chunks (" + std::to_string(kv.bytes() >> 20) +
      " MB); reads only, 16 KiB readback; median of " + std::to_string(config.kvTimed) +
      " dispatches; partial sums matched the CPU reference";
}

// Three more runs of the headline prefill and decode measurements (step 11).
void measureRepeatability(gpu::Device& device, gpu::CommandQueue& queue,
                          const gpu::Library& library,
                          const std::shared_ptr<gpu::ComputePipeline>& gemm,
                          const LlmConfig& config, LlmResults& r) {
  // Prefill repeats run only when the prefill headline measured, and always at the first prompt
  // size, the one measurePrefill took as headline.
  if (r.llmPrefillGflops && !config.gemmPrompts.empty()) {
    std::vector<double> rates;
    for (int i = 0; i < config.repeats; ++i) {
      LlmRate rate = llmF16GemmGFlops(device, queue, gemm, config.gemmPrompts.front(), config.gemmN,
                                      config.gemmK, config);
      // Failed repeats are dropped; llmCvPercent needs at least two successes, so fewer leave the
      // CV unset.
      if (rate.value) rates.push_back(*rate.value);
    }
    if (auto cv = llmCvPercent(rates)) r.llmPrefillRepeatabilityCVPercent = rounded(*cv);
  }
  // Decode repeats reuse the headline buffer size, which is set only when measureDecode found a
  // headline.
  if (r.llmDecodeBufferBytes) {
    // A pipeline of its own, as a separate measurement would build.
    if (auto read = gpu::computePipeline(device, library, "llmRead")) {
      std::vector<double> rates;
      for (int i = 0; i < config.repeats; ++i) {
        LlmRate rate = llmReadBandwidth(device, queue, read, *r.llmDecodeBufferBytes, config);
        if (rate.value) rates.push_back(*rate.value);
      }
      if (auto cv = llmCvPercent(rates)) r.llmDecodeRepeatabilityCVPercent = rounded(*cv);
    }
  }
  // The method text is set only when at least one CV was stored.
  if (r.llmPrefillRepeatabilityCVPercent || r.llmDecodeRepeatabilityCVPercent) {
    r.llmRepeatabilityMethod =
        "three independent repeats of the same measurement; CV = sample standard deviation / "
        "mean, percent";
  }
}

}  // namespace

// Example: 9, 10 and 11 give mean 10, squared deviations summing to 2, sample variance 2 / 2 = 1,
// so 1 / 10 × 100 = 10 percent.
std::optional<double> llmCvPercent(const std::vector<double>& values) {
  if (values.size() < 2) return std::nullopt;
  double sum = 0;
  for (double value : values) sum += value;
  const double mean = sum / static_cast<double>(values.size());
  // Also rejects a NaN mean, and keeps the division below away from a zero or negative mean.
  if (!(mean > 0)) return std::nullopt;
  double squares = 0;
  for (double value : values) squares += (value - mean) * (value - mean);
  return std::sqrt(squares / static_cast<double>(values.size() - 1)) / mean * 100;
}

// Example: 1,600 GFLOPS × 0.0625 = 100 tokens per second.
double llmPrefillTokensPerSecond(double gemmGflops) { return gemmGflops * 0.0625; }

double llmDecodeTokensPerSecond(double bandwidthGBs, double weightsGB) {
  return 0.7 * bandwidthGBs / weightsGB;
}

bool llmFits70B(const std::string& memsizeText) {
  double bytes = 0;
  const char* end = memsizeText.data() + memsizeText.size();
  auto [stop, error] = std::from_chars(memsizeText.data(), end, bytes);
  // The whole text must parse: empty text, trailing characters or a parse error all count as not
  // fitting.
  if (memsizeText.empty() || error != std::errc{} || stop != end) return false;
  // Example: 68719476736 bytes is 68.7e9 and fits; 17179869184 is 17.2e9 and does not.
  return bytes / 1e9 >= 46.2;
}

LlmResults runLlmSuite(const std::optional<std::string>& seed,
                       const core::PhaseProgressFn& progress, const LlmConfig& config) {
  // An empty progress function is skipped here, so the helpers can report without checking it.
  auto report = [&](core::BenchPhase phase, double within) {
    if (progress) progress(phase, within);
  };
  auto device = gpu::Device::systemDefault();
  // A missing device or queue returns results that are wholly unmeasured, carrying that reason.
  if (!device) return unmeasuredLlmResults(kNoDeviceReason);
  auto queue = (*device)->newCommandQueue();
  if (!queue) return unmeasuredLlmResults(kNoQueueReason);
  auto library = (*device)->newLibrary(config.source);
  // On a compile failure every decode point is still listed, with the compile failure as its text;
  // the compiler's own error goes to stderr only in verbose mode.
  if (!library) {
    llmLoud("the LLM shader library failed to compile; prefill and decode are N/A");
    if (llmDevVerbose()) {
      std::string line = library.error() + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
    LlmResults r = unmeasuredLlmResults(kShaderBuildFailedPrefix + library.error());
    for (int64_t bytes : config.readBytes) {
      r.llmDecodePoints.push_back(
          {bytes, std::nullopt, "the LLM shader library failed to compile"});
    }
    return r;
  }
  gpu::Device& gpu = **device;
  gpu::CommandQueue& commands = **queue;
  const gpu::Library& kernels = **library;
  report(core::BenchPhase::llm, 0.05);

  LlmResults r;
  measureDecode(gpu, commands, kernels, config, r);
  report(core::BenchPhase::llm, 0.5);

  // Built once here because both measurePrefill and measureRepeatability use it.
  auto gemm = gpu::computePipeline(gpu, kernels, "llmF16Gemm");
  // Returning here keeps the decode results but skips INT8, KV cache, unified memory and
  // repeatability, which stay unset.
  if (!gemm) {
    llmLoud("the GEMM pipeline could not be built; prefill is N/A");
    r.llmPrefillUnavailableReason = kGemmPipelineReason;
    return r;
  }
  // The FP16 check takes the seed through llmSeedState, while measureInt8 passes the seed on
  // unchanged.
  LlmCheck check = llmCheckF16Correctness(gpu, commands, gemm, llmSeedState(seed));
  if (!check.ok) {
    llmLoud("the GEMM correctness check failed (" + check.note + "); prefill is N/A");
    r.llmPrefillUnavailableReason =
        "GPU GEMM failed the seeded correctness check against the CPU reference (" + check.note +
        ")";
    // The note is stored on this failure too, alongside the prefill reason.
    r.correctnessNote = check.note;
    return r;
  }
  measurePrefill(gpu, commands, gemm, config, report, r);

  // Reported again here because measurePrefill reaches 0.9 only after its last shape, and with no
  // prompts it reports nothing.
  report(core::BenchPhase::llm, 0.9);
  measureInt8(gpu, commands, kernels, seed, config, r);
  measureKvCache(gpu, commands, kernels, config, r);

  // A separate-memory device gets only the method text. A unified one copies the decode bandwidth,
  // and gets neither field when decode had no headline.
  if (!gpu.hasUnifiedMemory()) {
    r.llmUnifiedMemoryMethod = kSeparateMemoryMethod;
  } else if (r.llmDecodeBandwidthGBs) {
    r.llmUnifiedMemoryBandwidthGBs = r.llmDecodeBandwidthGBs;
    r.llmUnifiedMemoryMethod = kUnifiedMemoryMethod;
  }
  r.llmFp8GemmUnavailableReason = kFp8UnavailableReason;
  // Runs after the other measurements, since it reads the prefill and decode headlines they
  // stored.
  measureRepeatability(gpu, commands, kernels, gemm, config, r);
  r.llmNpuMethod = "not measured";
  r.llmNpuUnavailableReason = kNpuUnavailableReason;
  r.llmTokensPerWattMethod = "not measured";
  r.llmTokensPerWattUnavailableReason = kTokensPerWattUnavailableReason;

  report(core::BenchPhase::llm, 1.0);
  r.correctnessNote = check.note;
  return r;
}

}  // namespace ostvale::llm
