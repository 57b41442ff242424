#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/format.h"
#include "llm/llm_check_data.h"
#include "llm/llm_diagnostics.h"
#include "llm/llm_measurements.h"
#include "tests/gpu/gpu_fixture.h"

namespace ostvale::llm {
namespace {

class LlmKernels : public gpu::testing::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    queue_ = *device_->newCommandQueue();
  }

  // One pipeline per kernel for the whole process: under GPU-assisted
  // validation every new pipeline is instrumented and compiled afresh, which
  // costs a CPU device seconds for the GEMM. Never destroyed, like the device.
  std::shared_ptr<gpu::ComputePipeline> kernel(const char* name) {
    static auto* built = new std::map<std::string, std::shared_ptr<gpu::ComputePipeline>>;
    std::shared_ptr<gpu::ComputePipeline>& pipeline = (*built)[name];
    if (!pipeline) pipeline = computePipeline(llmShaderSource(), name);
    return pipeline;
  }

  // C = A x B by `pipeline`: the matrices at 0, 1 and 2, (M, N, K) at 3.
  void multiply(const std::shared_ptr<gpu::ComputePipeline>& pipeline,
                const std::shared_ptr<gpu::Buffer>& a, const std::shared_ptr<gpu::Buffer>& b,
                const std::shared_ptr<gpu::Buffer>& c, uint32_t m, uint32_t n, uint32_t k,
                gpu::Size threadgroups, gpu::Size threadsPerThreadgroup) {
    const uint32_t dims[4] = {m, n, k, 0};
    runCompute([&](gpu::ComputeCommandEncoder& encoder) {
      encoder.setComputePipelineState(pipeline);
      encoder.setBuffer(a, 0, 0);
      encoder.setBuffer(b, 0, 1);
      encoder.setBuffer(c, 0, 2);
      encoder.setBytes(dims, sizeof(dims), 3);
      encoder.dispatchThreadgroups(threadgroups, threadsPerThreadgroup);
    });
  }

  std::shared_ptr<gpu::Buffer> bufferWith(const void* bytes, size_t length) {
    auto buffer = sharedBuffer(length);
    if (buffer) std::memcpy(buffer->contents(), bytes, length);
    return buffer;
  }
};

TEST_F(LlmKernels, Fp16CheckIsExactOnThisDevice) {
  auto gemm = kernel("llmF16Gemm");
  ASSERT_TRUE(gemm);
  for (const std::optional<std::string>& seed : {std::optional<std::string>(), {"abc"}}) {
    LlmCheck check = llmCheckF16Correctness(*device_, *queue_, gemm, llmSeedState(seed));
    EXPECT_TRUE(check.ok);
    EXPECT_EQ(check.note, "seeded 64x64x64 GEMM vs CPU reference, max abs err 0.00e+00");
  }
}

// The suite's own check runs one tile over a short K. Here several tiles in
// both directions, and a model's whole K (where a kernel that skipped part
// of its loop, or a stretch of it, would still pass a short one), must give
// the exact sums: every product is a multiple of 1/16 and no sum reaches
// 2^20, so float holds each sum exactly whatever the order of the adds.
TEST_F(LlmKernels, Fp16GemmCoversEveryTileAndAllOfK) {
  auto gemm = kernel("llmF16Gemm");
  ASSERT_TRUE(gemm);
  struct Shape {
    uint32_t m, n, k;
  };
  for (const Shape& shape : {Shape{128, 192, 128}, Shape{64, 64, 4096}}) {
    const uint32_t m = shape.m, n = shape.n, k = shape.k;
    SCOPED_TRACE(std::to_string(m) + "x" + std::to_string(n) + "x" + std::to_string(k));
    core::Xorshift64 generator{llmSeedState("tiles")};
    std::vector<uint8_t> a = llmDrawHalfPatterns(generator, m * k);
    std::vector<uint8_t> b = llmDrawHalfPatterns(generator, k * n);
    std::vector<uint16_t> aBits, bBits;
    for (uint8_t p : a) aBits.push_back(llmHalfPatterns[p].bits);
    for (uint8_t p : b) bBits.push_back(llmHalfPatterns[p].bits);
    auto aBuffer = bufferWith(aBits.data(), aBits.size() * 2);
    auto bBuffer = bufferWith(bBits.data(), bBits.size() * 2);
    auto cBuffer = sharedBuffer(m * n * 4);
    multiply(gemm, aBuffer, bBuffer, cBuffer, m, n, k, gpu::Size{n / 64, m / 64, 1},
             gpu::Size{128, 1, 1});
    const float* c = contents<float>(cBuffer);
    for (uint32_t i = 0; i < m; ++i) {
      for (uint32_t j = 0; j < n; ++j) {
        double expected = 0;
        for (uint32_t x = 0; x < k; ++x) {
          expected +=
              double{llmHalfPatterns[a[i * k + x]].value} * llmHalfPatterns[b[x * n + j]].value;
        }
        ASSERT_EQ(c[i * n + j], expected) << "row " << i << " column " << j;
      }
    }
  }
}

TEST_F(LlmKernels, Int8CheckMatchesAndLeavesCOutsideTheMatrixAlone) {
  auto int8 = kernel("llmInt8Gemm");
  ASSERT_TRUE(int8);
  LlmCheck check = llmCheckInt8Correctness(*device_, *queue_, int8, "abc");
  EXPECT_TRUE(check.ok);
  EXPECT_EQ(check.note, "seeded 64x64x64 INT8 GEMM, exact int32 match against the CPU reference");

  // A 64 x 64 grid over a 60 x 60 product: the threads beyond it write nothing.
  LlmInt8Data data = llmInt8CheckData(std::nullopt);
  auto a = bufferWith(data.a.data(), 4096);
  auto b = bufferWith(data.b.data(), 4096);
  auto c = sharedBuffer(16384);
  std::memset(c->contents(), 0x7f, 16384);
  multiply(int8, a, b, c, 60, 60, 64, gpu::Size{4, 4, 1}, gpu::Size{16, 16, 1});
  const int32_t* values = contents<int32_t>(c);
  int32_t expected = 0;
  for (uint32_t x = 0; x < 64; ++x) expected += int32_t{data.a[x]} * int32_t{data.b[x * 60]};
  EXPECT_EQ(values[0], expected);
  for (size_t i = 3600; i < 4096; ++i) ASSERT_EQ(values[i], 0x7f7f7f7f) << i;
}

// llmRead must read every float4 of its buffer, four a grid apart per
// thread; one that skipped a stride would report twice the bandwidth. The one
// value whose sum it writes out, planted in turn at the first element, in
// each stride and at the last, must reach the sink every time; with none
// planted the kernel writes nothing.
TEST_F(LlmKernels, ReadKernelReadsEveryStrideAndWritesNothingElse) {
  auto read = kernel("llmRead");
  ASSERT_TRUE(read);
  const uint64_t bytes = (1 << 20) + 3 * 64;  // the last threadgroup partial
  const uint64_t vectors = bytes / 16;
  const uint64_t stride = vectors / 4;  // the grid's threads
  auto source = sharedBuffer(bytes);
  auto sink = sharedBuffer(16);
  ASSERT_TRUE(source && sink);
  auto* values = static_cast<float*>(source->contents());
  const float sentinel = 1.2345e30f;
  const std::optional<uint64_t> places[] = {
      std::nullopt, 0, stride / 3, stride + 5, 2 * stride + 777, 3 * stride + stride / 2,
      vectors - 1};
  for (const std::optional<uint64_t>& place : places) {
    SCOPED_TRACE(place ? "float4 " + std::to_string(*place) : "no sentinel");
    if (place) values[*place * 4] = sentinel;
    std::memset(sink->contents(), 0xab, 16);
    auto done = runCompute([&](gpu::ComputeCommandEncoder& encoder) {
      encoder.setComputePipelineState(read);
      encoder.setBuffer(source, 0, 0);
      encoder.setBuffer(sink, 0, 1);
      encoder.dispatchThreads(bytes / 64, 256);
    });
    ASSERT_EQ(done->status(), gpu::CommandBuffer::Status::completed) << done->error();
    const float* written = contents<float>(sink);
    if (place) {
      EXPECT_EQ(written[0], sentinel);
      for (int lane = 1; lane < 4; ++lane) EXPECT_EQ(written[lane], 0.0f) << lane;
      values[*place * 4] = 0;
    } else {
      const auto* marks = contents<unsigned char>(sink);
      for (int i = 0; i < 16; ++i) EXPECT_EQ(marks[i], 0xab) << i;
    }
  }
}

TEST_F(LlmKernels, RatesAndTheirFailureTexts) {
  LlmConfig config;
  config.kv.chunks = 32;  // 8 MiB; still one sum for each of the first 1024 threads
  config.int8Size = 64;
  auto read = kernel("llmRead");
  auto gemm = kernel("llmF16Gemm");
  auto kv = kernel("llmKvRead");
  auto int8 = kernel("llmInt8Gemm");
  ASSERT_TRUE(read && gemm && kv && int8);

  LlmRate rate = llmReadBandwidth(*device_, *queue_, read, 1 << 20, config);
  EXPECT_GT(rate.value.value_or(0), 0) << rate.failure;
  rate = llmF16GemmGFlops(*device_, *queue_, gemm, 64, 128, 128, config);
  EXPECT_GT(rate.value.value_or(0), 0) << rate.failure;
  rate = llmKvCacheBandwidth(*device_, *queue_, kv, config);  // partial sums 512 or a failure
  EXPECT_GT(rate.value.value_or(0), 0) << rate.failure;
  rate = llmInt8GemmRate(*device_, *queue_, int8, config);
  EXPECT_GT(rate.value.value_or(0), 0) << rate.failure;

  EXPECT_EQ(llmReadBandwidth(*device_, *queue_, read, 1000).failure,
            "read buffer size must be a non-zero multiple of 64 bytes");
  const double maximum = double(device_->maxBufferLength());
  const int64_t tooLong = (int64_t(device_->maxBufferLength()) / 64 + 1) * 64;
  EXPECT_EQ(llmReadBandwidth(*device_, *queue_, read, tooLong).failure,
            core::formatC("%.1f GB read buffer exceeds maxBufferLength (%.1f GB)",
                          double(tooLong) / 1e9, maximum / 1e9));
  EXPECT_EQ(llmF16GemmGFlops(*device_, *queue_, gemm, 100, 4096, 4096).failure,
            "FP16 GEMM dimensions must be multiples of 64");
  // A = m x 4096 halves is the first matrix past the limit.
  const int64_t rows = (int64_t(device_->maxBufferLength()) / 8192 / 64 + 1) * 64;
  EXPECT_EQ(llmF16GemmGFlops(*device_, *queue_, gemm, rows, 4096, 4096).failure,
            core::formatC("FP16 GEMM matrix A (%.1f MB) exceeds maxBufferLength (%.1f MB)",
                          double(rows) * 8192 / 1e6, maximum / 1e6));
}

}  // namespace
}  // namespace ostvale::llm
