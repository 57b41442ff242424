/*
 * Checks benchmark outputs against references and collects one row per check into a
 * CorrectnessResults. The memory, CPU pack and inference rows come from CPU work or from results
 * already measured. The four GPU rows each build a pipeline from the core kernels, fill shared
 * buffers, dispatch once and compare the read-back output with a CPU reference. GpuRows holds the
 * device, queue, library and wait time that every GPU row shares. Each arithmetic row turns its
 * outputs into a largest relative error and passes only within its tolerance. finishCorrectness
 * then counts the statuses.
 */
#include "extended/correctness.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "core/aligned_buffer.h"
#include "core/format.h"
#include "core/memory_bench.h"
#include "extended/expanded_placeholders.h"
#include "extended/half_float.h"
#include "extended/hashing.h"
#include "extended/platform_texts.h"
#include "gpu/buffer.h"
#include "gpu/command.h"
#include "gpu/device.h"
#include "gpu/library.h"
#include "gpu/pipeline.h"

namespace ostvale::extended {
namespace {

constexpr const char* kVerified = "verified";
constexpr const char* kFailed = "failed";
constexpr const char* kUnavailable = "unavailable";

// Largest relative errors allowed for the three arithmetic rows, compared in arithmeticRow with
// <=, so an error equal to the tolerance still passes.
constexpr double kFp32Tolerance = 1e-4;
constexpr double kFp16Tolerance = 0.005;
constexpr double kMatmulTolerance = 1e-4;
// Every eighth lane has the kernels' base multiplier and start values.
constexpr uint32_t kBaseLaneStride = 8;

constexpr int64_t kMemoryBytes = 4194304;
constexpr const char* kMemoryMethod =
    "seeded 4 MiB buffer, checksum replay and memcpy byte compare";
constexpr const char* kMemoryVerifiedNote =
    "read checksum reproduced and memcpy output matched byte for byte";
constexpr const char* kMemoryFailedNote =
    "memory checksum or copy output did not match the seeded reference";

constexpr const char* kCpuPackVerifiedNote =
    "compression and AES round-trips, SHA-256 known vector and integer replay passed";
constexpr const char* kCpuPackFailedNote = "a CPU pack output check failed; see the terminal log";

constexpr const char* kInferenceMethod =
    "64x64 seeded INT8 and FP16 GEMM, mean absolute error against CPU reference";
constexpr const char* kInferenceUnavailableNote =
    "the inference proxy could not run on this device";

constexpr const char* kShaderBuildMethod = "shader build";
constexpr const char* kShaderBuildNote = "the GPU shader library failed to compile";

constexpr const char* kCopyVerifiedNote = "the copy kernel reproduced the seeded buffer exactly";

constexpr uint32_t kCheckThreadgroupSize = 64;

// Builds a row; `error` stays empty for rows that have no numeric figure, such as memory, copy and
// the unavailable rows.
CorrectnessTestResult row(const char* name, const char* status, const char* method,
                          std::string note, std::optional<double> error = std::nullopt) {
  return CorrectnessTestResult{name, status, method, error, std::move(note)};
}

const CorrectnessRowTexts* const kGpuRows[] = {&kFp32Row, &kFp16Row, &kMatmulRow, &kCopyRow};

// Every GPU row with the same status, method and note.
void addGpuRows(std::vector<CorrectnessTestResult>& rows, const char* method, const char* note) {
  // Used when no GPU row can run at all, so the record still holds the same four GPU rows with
  // their names.
  for (const CorrectnessRowTexts* texts : kGpuRows)
    rows.push_back(row(texts->name, kUnavailable, method, note));
}

// The outputs of every eighth lane of 256 as differences from `reference`.
template <class Difference>
std::vector<double> baseLaneDifferences(const float* outputs, Difference difference) {
  // With 256 threads and a stride of 8 this collects lanes 0, 8, …, 248: 32 differences, each made
  // by the caller's `difference` function.
  std::vector<double> differences;
  for (uint32_t lane = 0; lane < kFmaCheckThreads; lane += kBaseLaneStride)
    differences.push_back(difference(outputs[lane]));
  return differences;
}

// Runs the GPU rows on one device: each row has its own pipeline and its
// own shared, zero-filled buffers.
struct GpuRows {
  // The device, queue and library are held by reference and must outlive the GpuRows value.
  gpu::Device& device;
  gpu::CommandQueue& queue;
  const gpu::Library& library;
  double waitSeconds;

  using Buffers = std::vector<std::shared_ptr<gpu::Buffer>>;

  // Steps run in a fixed order: pipeline, buffers, `prepare`, dispatch, `evaluate`. A missing
  // pipeline or buffer makes the row unavailable with the pipeline texts, while a failed dispatch
  // makes it failed with the row's own texts. Buffers are zeroed before `prepare`, so a kernel
  // input not written by `prepare` reads as zero.
  CorrectnessTestResult run(
      const CorrectnessRowTexts& texts, const char* kernel, const std::vector<uint64_t>& sizes,
      const std::function<void(Buffers&)>& prepare,
      const std::function<void(gpu::ComputeCommandEncoder&, const Buffers&)>& encode,
      const std::function<CorrectnessTestResult(const Buffers&)>& evaluate) {
    auto pipeline = gpu::computePipeline(device, library, kernel);
    if (!pipeline) return row(texts.name, kUnavailable, texts.pipelineMethod, texts.pipelineNote);
    Buffers buffers;
    for (uint64_t size : sizes) {
      auto buffer = device.newBuffer(size, gpu::StorageMode::shared);
      if (!buffer) return row(texts.name, kUnavailable, texts.pipelineMethod, texts.pipelineNote);
      // Shared storage is visible to the CPU, so the zeroing and the later read-back go straight
      // through contents().
      std::memset((*buffer)->contents(), 0, size);
      buffers.push_back(*buffer);
    }
    prepare(buffers);
    bool ran = dispatchCompute(
        queue,
        [&](gpu::ComputeCommandEncoder& encoder) {
          encoder.setComputePipelineState(pipeline);
          encode(encoder, buffers);
        },
        waitSeconds);
    if (!ran) return row(texts.name, kFailed, texts.method, texts.failedNote);
    // The buffers are read right after dispatchCompute returns true.
    return evaluate(buffers);
  }

  // fmaLoop, fmaHalfLoop and mmaLoop: the output at index 0 and the
  // iteration count at index 1; mmaLoop, dispatched by threadgroups, also
  // reads its zero word, a zero-filled buffer as every buffer here.
  CorrectnessTestResult arithmetic(
      const CorrectnessRowTexts& texts, const char* kernel, uint64_t outputBytes, bool threadgroups,
      const std::function<CorrectnessTestResult(const float*)>& check) {
    // buffers[0] holds the outputs; the matrix row adds one zeroed float as its zero word in
    // buffers[1].
    std::vector<uint64_t> sizes = {outputBytes};
    if (threadgroups) sizes.push_back(sizeof(float));
    return run(
        texts, kernel, sizes, [](Buffers&) {},
        [&](gpu::ComputeCommandEncoder& encoder, const Buffers& buffers) {
          encoder.setBuffer(buffers[0], 0, 0);
          // The iteration count goes in as inline bytes at index 1, so no buffer is made for it.
          encoder.setBytes(&kCheckIterations, sizeof(kCheckIterations), 1);
          if (threadgroups) {
            encoder.setBuffer(buffers[1], 0, core::kMmaLoopZeroIndex);
            // The matrix row dispatches 64 threadgroups and writes one output float per
            // threadgroup. The FMA rows dispatch 256 threads in groups of 64 and write one float
            // per thread.
            encoder.dispatchThreadgroups(kMatmulCheckThreadgroups, core::kMmaLoopThreadgroupSize);
          } else {
            encoder.dispatchThreads(kFmaCheckThreads, kCheckThreadgroupSize);
          }
        },
        [&](const Buffers& buffers) {
          return check(static_cast<const float*>(buffers[0]->contents()));
        });
  }
};

}  // namespace

float fmaLoopReference(uint32_t iterations, bool splitMultiplyAdd) {
  const float a = 1.000001f;
  const float b = 0.999999f;
  float x[4] = {0.5f, 0.75f, 1.25f, 1.5f};
  for (uint32_t i = 0; i < iterations; ++i) {
    for (int round = 0; round < 4; ++round) {
      // When splitting, v * a is rounded to float before b is added, giving two roundings per
      // step. std::fma rounds only once, so the two modes can differ after 64 × 4 steps.
      for (float& v : x) v = splitMultiplyAdd ? v * a + b : std::fma(v, a, b);
    }
  }
  // The four accumulators are summed left to right, and the reference depends on that grouping.
  return ((x[0] + x[1]) + x[2]) + x[3];
}

double fmaHalfLoopReference(uint32_t iterations) {
  // The constants are first rounded to half precision, so the reference uses the same operands as
  // a half kernel.
  const double a = toHalf(1.0001);
  const double b = toHalf(0.0002);
  double x[4] = {0.5, 0.75, 1.25, 1.5};
  // A half times a half is exact in a double, and so is adding b at these
  // magnitudes, so each step rounds once, as a fused half multiply-add does.
  for (uint32_t i = 0; i < iterations; ++i) {
    for (int round = 0; round < 4; ++round) {
      for (double& v : x) v = toHalf(v * a + b);
    }
  }
  // Each partial sum is rounded to half. With the start values unmoved this is 0.5 + 0.75 = 1.25,
  // then 2.5, then 4.0.
  return toHalf(toHalf(toHalf(x[0] + x[1]) + x[2]) + x[3]);
}

double mmaLoopReference(uint32_t iterations) {
  // Eight products of 1 and the half-rounded 0.0001 make up one step. The sum is kept in float so
  // each addition rounds as a float accumulator does.
  const float step = 8.0f * static_cast<float>(toHalf(0.0001));
  float s = 0;
  for (uint32_t i = 0; i < iterations; ++i) s += step;
  // Multiplying by 4 is exact in binary, so it only scales the float sum for the four
  // accumulators.
  return double(s * 4.0f);
}

std::vector<uint32_t> copyCheckWords(uint64_t seed) {
  std::vector<uint32_t> words(kCopyCheckWords);
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = static_cast<uint32_t>(seed) + static_cast<uint32_t>(i) * 2654435761u;
  return words;
}

std::optional<double> largestRelativeError(const std::vector<double>& differences,
                                           double reference) {
  // References below 1 in magnitude divide by 1, so their errors are absolute. The matrix
  // reference of about 0.2048 is therefore judged absolutely. With the FP16 reference of 4.0, a
  // difference of 0.002 gives 0.0005.
  const double scale = std::fabs(reference) >= 1 ? std::fabs(reference) : 1.0;
  double largest = 0;
  for (double d : differences) {
    double error = std::fabs(d) / scale;
    // A NaN or infinite difference ends the scan with no error figure, and arithmeticRow then
    // fails the row.
    if (!std::isfinite(error)) return std::nullopt;
    largest = std::max(largest, error);
  }
  return largest;
}

CorrectnessTestResult arithmeticRow(const CorrectnessRowTexts& texts,
                                    std::optional<double> largestError, double tolerance) {
  if (largestError && *largestError <= tolerance) {
    // A passing row carries its error both in the note text and as the numeric error.
    return row(texts.name, kVerified, texts.method,
               core::formatC("max relative error %.2e", *largestError), largestError);
  }
  return row(texts.name, kFailed, texts.method, texts.failedNote, largestError);
}

CorrectnessTestResult fp32Row(const float* outputs, bool splitMultiplyAdd) {
  // The reference follows the device's kind of multiply-add, passed in by the caller.
  const float reference = fmaLoopReference(kCheckIterations, splitMultiplyAdd);
  // The difference is taken in single precision, then widened.
  auto differences =
      baseLaneDifferences(outputs, [&](float o) { return double(float(o - reference)); });
  return arithmeticRow(kFp32Row, largestRelativeError(differences, reference), kFp32Tolerance);
}

CorrectnessTestResult fp16Row(const float* outputs) {
  const double reference = fmaHalfLoopReference(kCheckIterations);
  // Here the subtraction is done in double, since the reference is already a double.
  auto differences = baseLaneDifferences(outputs, [&](float o) { return double(o) - reference; });
  return arithmeticRow(kFp16Row, largestRelativeError(differences, reference), kFp16Tolerance);
}

CorrectnessTestResult matmulRow(const float* outputs) {
  const double reference = mmaLoopReference(kCheckIterations);
  std::vector<double> differences;
  // Every threadgroup's output is checked, not only some lanes.
  for (uint32_t i = 0; i < kMatmulCheckThreadgroups; ++i)
    differences.push_back(double(outputs[i]) - reference);
  return arithmeticRow(kMatmulRow, largestRelativeError(differences, reference), kMatmulTolerance);
}

CorrectnessTestResult copyRow(const std::vector<uint32_t>& input, const void* output) {
  // Compares all 16384 bytes; any single differing byte fails the row.
  if (std::memcmp(input.data(), output, input.size() * sizeof(uint32_t)) == 0)
    return row(kCopyRow.name, kVerified, kCopyRow.method, kCopyVerifiedNote);
  return row(kCopyRow.name, kFailed, kCopyRow.method, kCopyRow.failedNote);
}

CorrectnessTestResult memoryRow(uint64_t seed) {
  core::AlignedBuffer source = core::allocateCacheAligned(kMemoryBytes);
  core::AlignedBuffer destination = core::allocateCacheAligned(kMemoryBytes);
  // If either 4 MiB buffer cannot be allocated, the row is unavailable rather than failed.
  if (!source || !destination)
    return row("memory", kUnavailable, kMemoryMethod, core::kMemoryUnallocatable);
  core::memoryWrite(source.get(), kMemoryBytes, seed ^ kCorrectnessMemorySeedMask);
  // Reading the same buffer twice must give equal checksums; a difference means the memory or the
  // read changed between passes.
  uint64_t first = core::memoryRead(source.get(), kMemoryBytes);
  uint64_t second = core::memoryRead(source.get(), kMemoryBytes);
  std::memcpy(destination.get(), source.get(), kMemoryBytes);
  bool same = std::memcmp(destination.get(), source.get(), kMemoryBytes) == 0;
  if (first == second && same) return row("memory", kVerified, kMemoryMethod, kMemoryVerifiedNote);
  return row("memory", kFailed, kMemoryMethod, kMemoryFailedNote);
}

CorrectnessTestResult cpuPackRow(const CPUPackResults& cpuPack) {
  bool ok = cpuPack.outputsVerified;
  // The pack's own verification note becomes this row's method text, and the pack has no numeric
  // error figure.
  return CorrectnessTestResult{"cpuPack", ok ? kVerified : kFailed, cpuPack.verificationNote,
                               std::nullopt, ok ? kCpuPackVerifiedNote : kCpuPackFailedNote};
}

CorrectnessTestResult inferenceRow(const std::optional<InferenceResults>& inference) {
  if (!inference) {
    return row("inference", kUnavailable, kCorrectnessNoInferenceMethod, kInferenceUnavailableNote);
  }
  std::optional<double> error;
  // A NaN error is no error figure, and the row cannot pass with it.
  if (std::isfinite(inference->int8Mae) && std::isfinite(inference->fp16Mae))
    error = std::max(inference->int8Mae, inference->fp16Mae);
  // The verdict comes from the inference run's own toleranceOk flag. The tolerances in the note
  // text are fixed words and are not applied here.
  bool ok = inference->toleranceOk && error;
  return row("inference", ok ? kVerified : kFailed, kInferenceMethod,
             core::formatC("INT8 MAE %.6f, FP16 MAE %.6f (tolerance 0.001 / 0.02)",
                           inference->int8Mae, inference->fp16Mae),
             error);
}

CorrectnessResults finishCorrectness(uint64_t seed, std::vector<CorrectnessTestResult> tests) {
  CorrectnessResults r;
  r.seed = runSeedHex(seed);
  for (const CorrectnessTestResult& t : tests) {
    // Each row adds to at most one count; a status other than the three is counted nowhere.
    r.verifiedCount += t.status == kVerified;
    r.failedCount += t.status == kFailed;
    r.unavailableCount += t.status == kUnavailable;
  }
  r.tests = std::move(tests);
  r.method = kCorrectnessMethod;
  return r;
}

CorrectnessResults runComputeCorrectness(uint64_t seed, const MemoryExtendedResults& /*memory*/,
                                         const CPUPackResults& cpuPack,
                                         const std::optional<InferenceResults>& inference,
                                         const core::ProgressFn& progress,
                                         const CorrectnessConfig& config) {
  auto report = [&](double within) {
    if (progress) progress(core::BenchProgress{core::BenchPhase::correctness, within});
  };
  // Reports progress 0 before any row is made; progress may be empty, and then nothing is
  // reported.
  report(0);
  std::vector<CorrectnessTestResult> rows;
  // The CPU rows are pushed first so they appear even when no GPU is present.
  rows.push_back(memoryRow(seed));
  rows.push_back(cpuPackRow(cpuPack));
  rows.push_back(inferenceRow(inference));

  auto device = gpu::Device::systemDefault();
  std::shared_ptr<gpu::CommandQueue> queue;
  if (device) {
    if (auto made = (*device)->newCommandQueue()) queue = *made;
  }
  // Without a device or a queue, all four GPU rows are unavailable and the function returns before
  // reporting 1.0.
  if (!queue) {
    addGpuRows(rows, kCorrectnessNoDeviceMethod, kCorrectnessNoDeviceNote);
    return finishCorrectness(seed, std::move(rows));
  }
  auto library = (*device)->newLibrary(config.source);
  if (!library) {
    // A build failure is written out with the library's error before the GPU rows are marked
    // unavailable.
    core::writeShaderBuildFailure(kCorrectnessShaderBuildMessage, library.error());
    addGpuRows(rows, kShaderBuildMethod, kShaderBuildNote);
    return finishCorrectness(seed, std::move(rows));
  }

  GpuRows gpuRows{**device, *queue, **library, config.waitSeconds};
  // 256 floats make 1024 bytes of output for each FMA row.
  const uint64_t fmaBytes = kFmaCheckThreads * sizeof(float);
  // The device's own kind of fma() is the reference's; when the probe cannot
  // tell, the fused one.
  auto splits = (*device)->splitsMultiplyAdd();
  // An empty probe result counts as fused, so only a definite yes selects the split reference.
  const bool split = splits && *splits;
  rows.push_back(gpuRows.arithmetic(kFp32Row, "fmaLoop", fmaBytes, false,
                                    [&](const float* out) { return fp32Row(out, split); }));
  rows.push_back(gpuRows.arithmetic(kFp16Row, "fmaHalfLoop", fmaBytes, false, fp16Row));
  rows.push_back(gpuRows.arithmetic(kMatmulRow, "mmaLoop", kMatmulCheckThreadgroups * sizeof(float),
                                    true, matmulRow));

  const std::vector<uint32_t> words = copyCheckWords(seed);
  const uint64_t copyBytes = words.size() * sizeof(uint32_t);
  // The copy row runs through the generic path: two 16 KiB buffers, the seeded words copied into
  // the input by `prepare`, and the output compared afterwards.
  rows.push_back(gpuRows.run(
      kCopyRow, "copyFloat4", {copyBytes, copyBytes},
      [&](GpuRows::Buffers& buffers) {
        std::memcpy(buffers[0]->contents(), words.data(), copyBytes);
      },
      [&](gpu::ComputeCommandEncoder& encoder, const GpuRows::Buffers& buffers) {
        encoder.setBuffer(buffers[0], 0, 0);
        encoder.setBuffer(buffers[1], 0, 1);
        // Dispatches one thread per 16 bytes: 16384 / 16 = 1024 threads in groups of 64.
        encoder.dispatchThreads(copyBytes / 16, kCheckThreadgroupSize);
      },
      [&](const GpuRows::Buffers& buffers) { return copyRow(words, buffers[1]->contents()); }));
  report(1.0);
  return finishCorrectness(seed, std::move(rows));
}

}  // namespace ostvale::extended
