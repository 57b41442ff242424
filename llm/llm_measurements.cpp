/*
 * Runs the LLM suite's GPU rate measurements and its two correctness checks. A rate measurement
 * first checks its sizes against the device's maxBufferLength and allocates its buffers. It then
 * runs warm-up and timed dispatches through timedSeries and turns the median GPU seconds into a
 * rate. Any failure becomes an LlmRate holding text and no value. A correctness check runs one
 * dispatch on seeded 64 x 64 inputs and compares the result with a sum computed on the CPU.
 */
#include "llm/llm_measurements.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/format.h"
#include "core/numeric.h"
#include "gpu/buffer.h"
#include "gpu/dispatch.h"
#include "llm/llm_check_data.h"
#include "llm/llm_diagnostics.h"
#include "shaders/embedded.h"

namespace ostvale::llm {
namespace {

// One dispatch in a command buffer of its own, timed by the GPU.
gpu::DispatchOutcome dispatchOnce(gpu::CommandQueue& queue, const gpu::ComputeEncode& encode) {
  return gpu::dispatchCompute(queue, encode, {.timestamps = true});
}

// `warmups` dispatches, then the median GPU seconds of `timed` more; nothing
// after the first failed dispatch, which is reported under `label`.
std::optional<double> timedSeries(gpu::CommandQueue& queue, const std::string& label, int warmups,
                                  int timed, const gpu::ComputeEncode& encode) {
  // Warm-up timings are thrown away; only their success is checked.
  for (int i = 0; i < warmups; ++i) {
    if (!dispatchOnce(queue, encode).seconds) {
      llmLoud(label + ": dispatch " + std::to_string(i) + " failed during warm-up");
      return std::nullopt;
    }
  }
  std::vector<double> samples;
  for (int i = 0; i < timed; ++i) {
    std::optional<double> seconds = dispatchOnce(queue, encode).seconds;
    if (!seconds) {
      // Here samples.size() equals i, so the index reported counts timed dispatches only.
      llmLoud(label + ": dispatch " + std::to_string(samples.size()) + " failed during timing");
      return std::nullopt;
    }
    samples.push_back(*seconds);
  }
  // A zero or negative timed count leaves no samples, and llmMedian would return 0 for them, which
  // the callers would then divide by; absent is returned instead.
  if (samples.empty()) return std::nullopt;
  return llmMedian(std::move(samples));
}

// Null when allocation fails, so each caller tests the pointer before use.
std::shared_ptr<gpu::Buffer> sharedBuffer(gpu::Device& device, uint64_t length) {
  auto made = device.newBuffer(length, gpu::StorageMode::shared);
  return made ? *made : nullptr;
}

// Four 32-bit words, 16 bytes, passed whole to the kernels by setBytes; the fourth is always zero
// here.
struct Dims {
  uint32_t m, n, k, unused;
};

}  // namespace

// An empty view when the embedded shader is not found.
std::string_view llmShaderSource() {
  return shaders::find("llm_kernels.comp").value_or(std::string_view());
}

// Sorting then taking index n / 2: {3, 1, 4, 2} sorts to 1, 2, 3, 4, and index 2 gives 3.
double llmMedian(std::vector<double> samples) {
  if (samples.empty()) return 0;
  core::sortNumbers(samples);
  return samples[samples.size() / 2];
}

LlmRate llmReadBandwidth(gpu::Device& device, gpu::CommandQueue& queue,
                         const std::shared_ptr<gpu::ComputePipeline>& pipeline, int64_t bytes,
                         const LlmConfig& config) {
  // One thread reads each 64 bytes (bytes / 64 threads below), so a partial block could not be
  // dispatched; 1,073,741,824 bytes gives 16,777,216 threads in groups of 256.
  if (bytes <= 0 || bytes % 64 != 0) {
    return LlmRate::failed("read buffer size must be a non-zero multiple of 64 bytes");
  }
  const double maximum = static_cast<double>(device.maxBufferLength());
  if (maximum < static_cast<double>(bytes)) {
    return LlmRate::failed(core::formatC("%.1f GB read buffer exceeds maxBufferLength (%.1f GB)",
                                         static_cast<double>(bytes) / 1e9, maximum / 1e9));
  }
  // Bytes of 1 in the device's own memory, written there: on a discrete GPU
  // shared memory is the host's, and reading it would measure the bus.
  auto source = device.newBuffer(static_cast<uint64_t>(bytes), gpu::StorageMode::privateStorage);
  auto sink = sharedBuffer(device, 16);
  if (!source || !sink || !gpu::fillWords(queue, *source, 0x01010101u)) {
    return LlmRate::failed(core::formatC("could not allocate the %.1f GB device read buffer",
                                         static_cast<double>(bytes) / 1e9));
  }
  std::optional<double> median =
      timedSeries(queue, "read " + std::to_string(bytes), config.readWarmups, config.readTimed,
                  [&](gpu::ComputeCommandEncoder& encoder) {
                    encoder.setComputePipelineState(pipeline);
                    encoder.setBuffer(*source, 0, 0);
                    encoder.setBuffer(sink, 0, 1);
                    encoder.dispatchThreads(static_cast<uint64_t>(bytes) / 64, 256);
                  });
  if (!median) return LlmRate::failed("read bandwidth dispatches failed");
  // Bytes per median second, in units of 1e9: 4e9 bytes in 0.02 s gives 200 GB/s.
  return {static_cast<double>(bytes) / *median / 1e9, {}};
}

LlmRate llmF16GemmGFlops(gpu::Device& device, gpu::CommandQueue& queue,
                         const std::shared_ptr<gpu::ComputePipeline>& pipeline, int64_t m,
                         uint32_t n, uint32_t k, const LlmConfig& config) {
  // The kernel's tiles are 64 wide on every axis; the grid below is n / 64 by m / 64 groups.
  if (m <= 0 || m % 64 != 0 || n == 0 || n % 64 != 0 || k == 0 || k % 64 != 0) {
    return LlmRate::failed("FP16 GEMM dimensions must be multiples of 64");
  }
  const uint64_t rows = static_cast<uint64_t>(m);
  const struct {
    const char* letter;
    uint64_t bytes;
  } matrices[] = {{"A", rows * k * 2}, {"B", uint64_t{k} * n * 2}, {"C", rows * n * 4}};
  const double maximum = static_cast<double>(device.maxBufferLength());
  for (const auto& matrix : matrices) {
    if (static_cast<double>(matrix.bytes) > maximum) {
      return LlmRate::failed(
          core::formatC("FP16 GEMM matrix %s (%.1f MB) exceeds maxBufferLength (%.1f MB)",
                        matrix.letter, static_cast<double>(matrix.bytes) / 1e6, maximum / 1e6));
    }
  }
  // A's elements in row-major order, then B's, from one generator stream,
  // copied into the device's own memory as a model's weights would be.
  core::Xorshift64 generator{llmGemmDataState(m)};
  // Each element is one of the five entries of llmHalfPatterns, chosen by the generator. A is
  // drawn before B, so B's values depend on A's element count.
  auto draw = [&](uint64_t count) {
    std::vector<uint16_t> halves(count);
    for (uint16_t& half : halves) half = llmHalfPatterns[generator.next() % 5].bits;
    return halves;
  };
  const std::vector<uint16_t> aHalves = draw(rows * k);
  const std::vector<uint16_t> bHalves = draw(uint64_t{k} * n);
  auto a = gpu::newPrivateBuffer(device, queue, aHalves.data(), matrices[0].bytes);
  auto b = gpu::newPrivateBuffer(device, queue, bHalves.data(), matrices[1].bytes);
  auto c = device.newBuffer(matrices[2].bytes, gpu::StorageMode::privateStorage);
  if (!a || !b || !c) return LlmRate::failed("could not allocate FP16 GEMM matrices");

  // m was checked positive but is narrowed to 32 bits for the kernel.
  const Dims dims{static_cast<uint32_t>(m), n, k, 0};
  std::optional<double> median = timedSeries(
      queue, "gemm " + std::to_string(m) + "x" + std::to_string(n) + "x" + std::to_string(k),
      config.gemmWarmups, config.gemmTimed, [&](gpu::ComputeCommandEncoder& encoder) {
        encoder.setComputePipelineState(pipeline);
        encoder.setBuffer(*a, 0, 0);
        encoder.setBuffer(*b, 0, 1);
        encoder.setBuffer(*c, 0, 2);
        encoder.setBytes(&dims, sizeof(dims), 3);
        // Each group of 128 threads produces one 64 x 64 tile of C: column tiles across x, row
        // tiles down y.
        encoder.dispatchThreadgroups(gpu::Size{n / 64, dims.m / 64, 1}, gpu::Size{128, 1, 1});
      });
  if (!median) return LlmRate::failed("FP16 GEMM dispatches failed");
  // Each of the m x n outputs takes k multiply-adds, counted as two operations. For m = 512 and n
  // = k = 4096 that is 17,179,869,184 operations; in 0.01 s this gives about 1718 GFLOP/s.
  return {2.0 * static_cast<double>(m) * n * k / *median / 1e9, {}};
}

LlmRate llmKvCacheBandwidth(gpu::Device& device, gpu::CommandQueue& queue,
                            const std::shared_ptr<gpu::ComputePipeline>& pipeline,
                            const LlmConfig& config) {
  const KvShape& shape = config.kv;
  const uint64_t bytes = shape.bytes();
  if (device.maxBufferLength() < bytes) {
    return LlmRate::failed("the KV-cache working set exceeds maxBufferLength");
  }
  // Ones in the device's own memory, written there, like the read buffer.
  auto kv = device.newBuffer(bytes, gpu::StorageMode::privateStorage);
  auto sink = sharedBuffer(device, 16384);
  // The buffer is filled with the bit pattern of the float 1.0, so every lane's sum can be
  // predicted below.
  if (!kv || !sink || !gpu::fillWords(queue, *kv, std::bit_cast<uint32_t>(1.0f)))
    return LlmRate::failed("could not allocate the KV-cache working set");
  // Zeroed first, so a lane the kernel never writes reads 0 rather than leftover memory and fails
  // the check.
  std::memset(sink->contents(), 0, 16384);

  std::optional<double> median = timedSeries(queue, "kv read", config.kvWarmups, config.kvTimed,
                                             [&](gpu::ComputeCommandEncoder& encoder) {
                                               encoder.setComputePipelineState(pipeline);
                                               encoder.setBuffer(*kv, 0, 0);
                                               encoder.setBuffer(sink, 0, 1);
                                               // Each shape scalar goes in as its own 4-byte
                                               // constant at indices 2 through 5.
                                               encoder.setBytes(&shape.heads, 4, 2);
                                               encoder.setBytes(&shape.depthVecs, 4, 3);
                                               encoder.setBytes(&shape.strideVecs, 4, 4);
                                               encoder.setBytes(&shape.layers, 4, 5);
                                               encoder.dispatchThreads(shape.threads(), 128);
                                             });
  if (!median) return LlmRate::failed("KV-cache read dispatches failed");

  // Each lane of a head's sum adds depthVecs float4 of ones in every layer.
  const float expected = static_cast<float>(shape.depthVecs * shape.layers);
  const auto* sums = static_cast<const float*>(sink->contents());
  // 4096 floats fill the whole 16,384-byte sink. The values checked are those left by the last
  // dispatch. With depthVecs 32 and layers 32, every sum must be 1024.
  for (size_t i = 0; i < 4096; ++i) {
    if (sums[i] != expected) {
      return LlmRate::failed("the KV-cache read pattern produced a wrong partial sum (" +
                             llmFloatText(sums[i]) + " instead of " + llmFloatText(expected) + ")");
    }
  }
  return {static_cast<double>(bytes) / *median / 1e9, {}};
}

LlmRate llmInt8GemmRate(gpu::Device& device, gpu::CommandQueue& queue,
                        const std::shared_ptr<gpu::ComputePipeline>& pipeline,
                        const LlmConfig& config) {
  // A and B hold one byte per element, and C holds a 4-byte int32 per element.
  const uint32_t size = config.int8Size;
  const uint64_t square = uint64_t{size} * size;
  const struct {
    const char* letter;
    uint64_t bytes;
  } matrices[] = {{"A", square}, {"B", square}, {"C", square * 4}};
  for (const auto& matrix : matrices) {
    if (matrix.bytes > device.maxBufferLength()) {
      return LlmRate::failed(core::formatC("INT8 GEMM matrix %s (%.1f MB) exceeds maxBufferLength",
                                           matrix.letter, static_cast<double>(matrix.bytes) / 1e6));
    }
  }
  // Private: the timing does not depend on what the matrices hold.
  auto a = device.newBuffer(matrices[0].bytes, gpu::StorageMode::privateStorage);
  auto b = device.newBuffer(matrices[1].bytes, gpu::StorageMode::privateStorage);
  auto c = device.newBuffer(matrices[2].bytes, gpu::StorageMode::privateStorage);
  if (!a || !b || !c) return LlmRate::failed("could not allocate INT8 GEMM matrices");

  const Dims dims{size, size, size, 0};
  std::optional<double> median = timedSeries(
      queue, "int8 gemm", config.int8Warmups, config.int8Timed,
      [&](gpu::ComputeCommandEncoder& encoder) {
        encoder.setComputePipelineState(pipeline);
        encoder.setBuffer(*a, 0, 0);
        encoder.setBuffer(*b, 0, 1);
        encoder.setBuffer(*c, 0, 2);
        encoder.setBytes(&dims, sizeof(dims), 3);
        // Groups of 16 x 16 threads tile the size x size output.
        encoder.dispatchThreadgroups(gpu::Size{size / 16, size / 16, 1}, gpu::Size{16, 16, 1});
      });
  if (!median) return LlmRate::failed("INT8 GEMM dispatches failed");
  // Unlike the other rates this is plain operations per second, not scaled by 1e9. For size 4096
  // the count is 137,438,953,472, so 0.1 s gives about 1.37e12.
  return {2.0 * static_cast<double>(square) * size / *median, {}};
}

LlmCheck llmCheckF16Correctness(gpu::Device& device, gpu::CommandQueue& queue,
                                const std::shared_ptr<gpu::ComputePipeline>& pipeline,
                                uint64_t seedState) {
  core::Xorshift64 generator{seedState};
  // Indices into llmHalfPatterns, kept so the CPU reference below uses the exact values uploaded.
  // 4096 halves fill each 8192-byte buffer, and C's 16,384 bytes hold 4096 floats.
  std::vector<uint8_t> a = llmDrawHalfPatterns(generator, 64 * 64);
  std::vector<uint8_t> b = llmDrawHalfPatterns(generator, 64 * 64);
  auto aBuffer = sharedBuffer(device, 8192);
  auto bBuffer = sharedBuffer(device, 8192);
  auto cBuffer = sharedBuffer(device, 16384);
  if (!aBuffer || !bBuffer || !cBuffer)
    return {false, "correctness buffers could not be allocated"};
  auto* aHalves = static_cast<uint16_t*>(aBuffer->contents());
  auto* bHalves = static_cast<uint16_t*>(bBuffer->contents());
  for (size_t i = 0; i < a.size(); ++i) aHalves[i] = llmHalfPatterns[a[i]].bits;
  for (size_t i = 0; i < b.size(); ++i) bHalves[i] = llmHalfPatterns[b[i]].bits;

  const Dims dims{64, 64, 64, 0};
  // A single group of 128 threads covers the whole 64 x 64 output.
  gpu::DispatchOutcome run = dispatchOnce(queue, [&](gpu::ComputeCommandEncoder& encoder) {
    encoder.setComputePipelineState(pipeline);
    encoder.setBuffer(aBuffer, 0, 0);
    encoder.setBuffer(bBuffer, 0, 1);
    encoder.setBuffer(cBuffer, 0, 2);
    encoder.setBytes(&dims, sizeof(dims), 3);
    encoder.dispatchThreadgroups(gpu::Size{1, 1, 1}, gpu::Size{128, 1, 1});
  });
  // made false means no command buffer was created; seconds absent means the dispatch itself
  // failed.
  if (!run.made) return {false, "correctness command buffer could not be created"};
  if (!run.seconds) return {false, "correctness GEMM dispatch failed"};

  const auto* c = static_cast<const float*>(cBuffer->contents());
  double largest = 0;
  for (size_t i = 0; i < 64; ++i) {
    for (size_t j = 0; j < 64; ++j) {
      double reference = 0;
      // A is read row-major at i * 64 + k and B at k * 64 + j. Products are summed in double, so
      // the reference's own rounding stays far below the 0.001 bound.
      for (size_t k = 0; k < 64; ++k) {
        reference += double{llmHalfPatterns[a[i * 64 + k]].value} *
                     double{llmHalfPatterns[b[k * 64 + j]].value};
      }
      double difference = double{c[i * 64 + j]} - reference;
      // std::max with a NaN keeps the old largest value, so a NaN would pass unseen without this
      // test.
      if (!std::isfinite(difference))
        return {false, "correctness GEMM produced a non-finite value"};
      largest = std::max(largest, std::fabs(difference));
    }
  }
  // Passes when the largest absolute error is at most 0.001; the note reports that error either
  // way.
  return {largest <= 0.001, llmF16CheckNote(largest)};
}

LlmCheck llmCheckInt8Correctness(gpu::Device& device, gpu::CommandQueue& queue,
                                 const std::shared_ptr<gpu::ComputePipeline>& pipeline,
                                 const std::optional<std::string>& seed) {
  const LlmInt8Data data = llmInt8CheckData(seed);
  auto a = device.newBuffer(data.a.data(), data.a.size(), gpu::StorageMode::shared);
  auto b = device.newBuffer(data.b.data(), data.b.size(), gpu::StorageMode::shared);
  auto c = sharedBuffer(device, 16384);
  const LlmCheck notMade{false, "INT8 correctness buffers or command buffer could not be created"};
  if (!a || !b || !c) return notMade;

  const Dims dims{64, 64, 64, 0};
  gpu::DispatchOutcome run = dispatchOnce(queue, [&](gpu::ComputeCommandEncoder& encoder) {
    encoder.setComputePipelineState(pipeline);
    encoder.setBuffer(*a, 0, 0);
    encoder.setBuffer(*b, 0, 1);
    encoder.setBuffer(c, 0, 2);
    encoder.setBytes(&dims, sizeof(dims), 3);
    // 4 x 4 groups of 16 x 16 threads give 64 x 64 threads, the same layout the rate measurement
    // uses at size 64.
    encoder.dispatchThreadgroups(gpu::Size{4, 4, 1}, gpu::Size{16, 16, 1});
  });
  if (!run.made) return notMade;
  // The outcome is taken from completed; this check does not use the timing.
  if (!run.completed) return {false, "INT8 correctness dispatch failed"};

  const std::vector<int32_t> reference = llmInt8Reference(data.a, data.b, 64);
  const auto* gpu = static_cast<const int32_t*>(c->contents());
  for (size_t i = 0; i < 64; ++i) {
    for (size_t j = 0; j < 64; ++j) {
      int32_t expected = reference[i * 64 + j];
      // Results must match exactly, and the check stops at the first differing element, reporting
      // its row and column.
      if (gpu[i * 64 + j] != expected) {
        return {false, "INT8 GEMM mismatch at [" + std::to_string(i) + "," + std::to_string(j) +
                           "]: GPU " + std::to_string(gpu[i * 64 + j]) + " vs CPU " +
                           std::to_string(expected)};
      }
    }
  }
  return {true, "seeded 64x64x64 INT8 GEMM, exact int32 match against the CPU reference"};
}

}  // namespace ostvale::llm
