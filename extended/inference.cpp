/*
 * Runs the int8 and half-precision matrix-multiply kernels on the default GPU device, checks their
 * output and times them. inferenceData draws both matrix pairs from a seeded xorshift. One untimed
 * check dispatch per kernel is compared with a CPU reference by inferenceErrors, giving mean
 * absolute errors; then each kernel gets a warm-up and three timed passes. The outcome carries the
 * errors whenever the check ran, and full results only when both timings succeed. checkedInference
 * turns that outcome into the suite's optional results.
 */
#include "extended/inference.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/numeric.h"
#include "extended/expanded_placeholders.h"
#include "extended/half_float.h"
#include "extended/hashing.h"
#include "extended/three_pass.h"
#include "gpu/buffer.h"
#include "gpu/command.h"
#include "gpu/device.h"
#include "gpu/library.h"
#include "gpu/pipeline.h"
#include "shaders/embedded.h"

namespace ostvale::extended {
namespace {

// Every value is exact in half precision, so ah and bh represent af and bf without rounding.
constexpr float kHalfTable[5] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};
constexpr uint32_t kThreadgroupSize = 64;

// One kernel's pipeline and buffers, bound as indices 0, 1 and 2, with the matrix side at index 3.
struct Kernel {
  std::shared_ptr<gpu::ComputePipeline> pipeline;
  std::shared_ptr<gpu::Buffer> a, b, out;
};

}  // namespace

InferenceData inferenceData(uint64_t seed) {
  InferenceData d;
  for (auto* v : {&d.a8, &d.b8}) v->resize(kInferenceElements);
  for (auto* v : {&d.ah, &d.bh}) v->resize(kInferenceElements);
  for (auto* v : {&d.af, &d.bf}) v->resize(kInferenceElements);
  // The mask keeps these matrices apart from other tests' data drawn from the same run seed.
  core::Xorshift64 g{seed ^ kInferenceSeedMask};
  for (size_t i = 0; i < kInferenceElements; ++i) {
    // g.next() % 17 lies in 0 to 16, so after subtracting 8 the entries range from -8 to 8. Each
    // element takes four draws in this fixed order, so reordering them changes all data and
    // hashes.
    d.a8[i] = static_cast<int8_t>(static_cast<int>(g.next() % 17) - 8);
    d.b8[i] = static_cast<int8_t>(static_cast<int>(g.next() % 17) - 8);
    d.af[i] = kHalfTable[g.next() % 5];
    d.bf[i] = kHalfTable[g.next() % 5];
    d.ah[i] = halfBits(d.af[i]);
    d.bh[i] = halfBits(d.bf[i]);
  }
  return d;
}

InferenceErrors inferenceErrors(const InferenceData& data, const int32_t* int8Out,
                                const float* fp16Out) {
  // Row-major n × n reference products: entry (r, c) sums a[r][k] × b[k][c] over k.
  const size_t n = kInferenceSize;
  double intErrors = 0;
  double floatErrors = 0;
  for (size_t r = 0; r < n; ++r) {
    for (size_t c = 0; c < n; ++c) {
      int64_t intReference = 0;
      double floatReference = 0;
      for (size_t k = 0; k < n; ++k) {
        intReference += int64_t{data.a8[r * n + k]} * data.b8[k * n + c];
        // Each product of two table values is exact in float and is summed in double.
        floatReference += double(data.af[r * n + k] * data.bf[k * n + c]);
      }
      intErrors += double(std::llabs(int64_t{int8Out[r * n + c]} - intReference));
      floatErrors += std::fabs(double(fp16Out[r * n + c]) - floatReference);
    }
  }
  InferenceErrors e;
  // Both sums of absolute differences are divided by the element count.
  e.int8Mae = intErrors / double(kInferenceElements);
  e.fp16Mae = floatErrors / double(kInferenceElements);
  // Both errors must be strictly below their tolerances.
  e.toleranceOk = e.int8Mae < kInferenceInt8Tolerance && e.fp16Mae < kInferenceFp16Tolerance;
  return e;
}

// Hashes the output bytes first and the run seed's text after them, then returns the digest as hex
// text.
std::string inferenceHash(const void* bytes, size_t size, uint64_t seed) {
  Sha256Stream stream;
  stream.append(bytes, size);
  stream.append(runSeedHex(seed));
  return hexText(stream.digest());
}

std::optional<InferenceResults> checkedInference(const InferenceOutcome& outcome) {
  // Timed results win. Otherwise a missing check, or one within tolerance, gives nothing, and a
  // failed check gives the placeholder carrying the measured errors.
  if (outcome.results) return outcome.results;
  if (!outcome.errors || outcome.errors->toleranceOk) return std::nullopt;
  InferenceResults r = placeholderInference();
  r.int8Mae = outcome.errors->int8Mae;
  r.fp16Mae = outcome.errors->fp16Mae;
  return r;
}

InferenceOutcome runInference(uint64_t seed, const core::ProgressFn& /*progress*/,
                              const InferenceConfig& config) {
  auto device = gpu::Device::systemDefault();
  // An empty outcome has neither errors nor results, so checkedInference yields nothing for it.
  if (!device) return {};
  gpu::Device& d = **device;
  auto library = d.newLibrary(shaders::find("inference.comp").value_or(""));
  if (!library) return {};
  Kernel int8{gpu::computePipeline(d, **library, "inferInt8"), {}, {}, {}};
  Kernel half{gpu::computePipeline(d, **library, "inferHalf"), {}, {}, {}};
  auto queue = d.newCommandQueue();
  if (!int8.pipeline || !half.pipeline || !queue) return {};

  const InferenceData data = inferenceData(seed);
  auto bytes = [&](const auto& values) {
    return d.newBuffer(values.data(), values.size() * sizeof(values[0]), gpu::StorageMode::shared);
  };
  // Output buffers start zeroed, so a dispatch that writes nothing shows up as large errors rather
  // than stale memory.
  auto zeroed = [&](size_t size) -> std::shared_ptr<gpu::Buffer> {
    auto buffer = d.newBuffer(size, gpu::StorageMode::shared);
    if (!buffer) return nullptr;
    std::memset((*buffer)->contents(), 0, size);
    return *buffer;
  };
  auto a8 = bytes(data.a8), b8 = bytes(data.b8), ah = bytes(data.ah), bh = bytes(data.bh);
  if (!a8 || !b8 || !ah || !bh) return {};
  int8.a = *a8;
  int8.b = *b8;
  int8.out = zeroed(kInferenceElements * sizeof(int32_t));
  half.a = *ah;
  half.b = *bh;
  half.out = zeroed(kInferenceElements * sizeof(float));
  if (!int8.out || !half.out) return {};

  const uint32_t n = kInferenceSize;
  auto dispatch = [&](const Kernel& k) {
    return dispatchCompute(
        **queue,
        [&](gpu::ComputeCommandEncoder& encoder) {
          encoder.setComputePipelineState(k.pipeline);
          encoder.setBuffer(k.a, 0, 0);
          encoder.setBuffer(k.b, 0, 1);
          encoder.setBuffer(k.out, 0, 2);
          // The matrix side goes in as inline bytes; one thread runs per output element, in groups
          // of 64.
          encoder.setBytes(&n, sizeof(n), 3);
          encoder.dispatchThreads(kInferenceElements, kThreadgroupSize);
        },
        config.waitSeconds);
  };

  // A check dispatch that fails leaves its output zero-filled, and the
  // errors then show it.
  dispatch(int8);
  dispatch(half);
  InferenceOutcome outcome;
  // Outputs are read from the shared buffers right after the check dispatches.
  outcome.errors = inferenceErrors(data, static_cast<const int32_t*>(int8.out->contents()),
                                   static_cast<const float*>(half.out->contents()));
  const InferenceErrors& errors = *outcome.errors;

  // One warm-up dispatch, then three timed passes of single dispatches. The
  // first failure ends the measurement.
  auto unit = [&](const Kernel& k) {
    // Each successful dispatch reports kInferenceOpsPerDispatch, so the median is in operations
    // per second.
    return [&dispatch, &k]() -> std::optional<double> {
      if (!dispatch(k)) return std::nullopt;
      return kInferenceOpsPerDispatch;
    };
  };
  // A failed warm-up or timing returns the outcome with errors only, which checkedInference then
  // judges.
  if (!dispatch(int8)) return outcome;
  const auto int8Stat = runThreePassesUntilFailure(config.window, unit(int8), config.clock);
  if (!int8Stat || !dispatch(half)) return outcome;
  const auto fp16Stat = runThreePassesUntilFailure(config.window, unit(half), config.clock);
  if (!fp16Stat) return outcome;

  InferenceResults r;
  r.int8Gops = int8Stat->median / 1e9;
  r.fp16Gops = fp16Stat->median / 1e9;
  r.int8Mae = errors.int8Mae;
  r.fp16Mae = errors.fp16Mae;
  r.toleranceOk = errors.toleranceOk;
  r.int8Stat = *int8Stat;
  r.fp16Stat = *fp16Stat;
  // Each hash covers the whole output buffer as left by the last timed dispatch.
  r.int8Hash = inferenceHash(int8.out->contents(), int8.out->length(), seed);
  r.fp16Hash = inferenceHash(half.out->contents(), half.out->length(), seed);
  outcome.results = std::move(r);
  return outcome;
}

}  // namespace ostvale::extended
