#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/gpu_bench.h"
#include "core/numeric.h"
#include "gpu/buffer.h"
#include "gpu/command.h"
#include "gpu/library.h"
#include "gpu/pipeline.h"
#include "tests/gpu/gpu_fixture.h"

namespace ostvale::core {
namespace {

// Small enough for a software device to finish in well under a second.
GPUTestConfig smallConfig() {
  GPUTestConfig config;
  config.fmaThreads = 4096;
  config.iterations = 64;
  config.mmaThreadgroups = 64;
  config.copyBytes = 1 << 20;
  config.targetSeconds = 0.02;
  return config;
}

class RunGPUTest : public gpu::testing::GpuTest {};

TEST_F(RunGPUTest, SixteenReportsInOrderAndFourRates) {
  std::vector<BenchProgress> reports;
  auto results = runGPU([&](const BenchProgress& p) { reports.push_back(p); }, smallConfig());
  ASSERT_TRUE(results);
  EXPECT_EQ(results->deviceName, device_->name());
  EXPECT_TRUE(results->hasMatrixUnits);
  for (const Throughput* t : {&results->fp32, &results->fp16, &results->matmul, &results->copy}) {
    EXPECT_GT(t->sustained, 0.0);
    EXPECT_GT(t->peak, 0.0);
  }
  ASSERT_EQ(reports.size(), 16u);
  const BenchPhase phases[] = {BenchPhase::gpuFP32, BenchPhase::gpuFP16, BenchPhase::gpuMatmul,
                               BenchPhase::gpuCopy};
  for (size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].phase, phases[i / 4]) << "report " << i;
    EXPECT_DOUBLE_EQ(reports[i].within, double(i % 4) / 3) << "report " << i;
    EXPECT_FALSE(reports[i].resultUpdate) << "report " << i;
  }
}

TEST_F(RunGPUTest, BrokenSourcePrintsOneLineAndGivesNothing) {
  std::string broken(shaderSource());
  const std::string line = "args.outputs.v[gid] = sum;";
  ASSERT_NE(broken.find(line), std::string::npos);
  // Two faults, so the compiler's message spans two lines.
  broken.replace(broken.find(line), line.size(),
                 "args.outputs.v[gid] = sum + missingOne + missingTwo;");
  GPUTestConfig config = smallConfig();
  config.source = broken;
  int reports = 0;
  ::testing::internal::CaptureStderr();
  auto results = runGPU([&](const BenchProgress&) { ++reports; }, config);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(results);
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(err.rfind("Vulkan shader build failed: ", 0), 0u) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "exactly one line: " << err;
  EXPECT_NE(err.find("missingOne"), std::string::npos) << err;
  EXPECT_NE(err.find("missingTwo"), std::string::npos) << err;
}

TEST(RunGPUNoDevice, ChildGetsNothing) {
  if (!gpu::testing::isChildTest())
    GTEST_SKIP() << "runs in the process RunGPUNoDevice.NothingAndNoReports starts";
  int reports = 0;
  EXPECT_FALSE(runGPU([&](const BenchProgress&) { ++reports; }, smallConfig()));
  EXPECT_EQ(reports, 0);
}

TEST(RunGPUNoDevice, NothingAndNoReports) {
  if (gpu::testing::isChildTest()) GTEST_SKIP();
  EXPECT_EQ(gpu::testing::runSelfWith("RunGPUNoDevice.ChildGetsNothing", "VK_ICD_FILENAMES",
                                      "/nonexistent/icd.json"),
            0);
}

// The seeded checks of the extended suite compare these kernels with CPU
// arithmetic, so the device must give the same bits.
class CoreKernelTest : public gpu::testing::GpuTest {
 protected:
  std::vector<float> run(const char* name, uint32_t iterations, uint64_t count, bool byGroups) {
    auto library = device_->newLibrary(shaderSource());
    EXPECT_TRUE(library) << library.error();
    if (!library) return {};
    auto pipeline = device_->newComputePipeline(*(*library)->newFunction(name));
    auto out = device_->newBuffer(count * 4, gpu::StorageMode::shared);
    EXPECT_TRUE(pipeline && out);
    if (!pipeline || !out) return {};
    auto queue = *device_->newCommandQueue();
    auto commandBuffer = queue->commandBuffer();
    auto encoder = commandBuffer->computeCommandEncoder();
    encoder.setComputePipelineState(*pipeline);
    encoder.setBuffer(*out, 0, 0);
    encoder.setBytes(&iterations, sizeof(iterations), 1);
    const float operands[3] = {1.0f, 0.0001f, 0.0f};
    if (byGroups) {
      encoder.setBytes(operands, sizeof(operands), 2);
      encoder.dispatchThreadgroups(count, 32);
    } else {
      encoder.dispatchThreads(count, 256);
    }
    encoder.endEncoding();
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    EXPECT_EQ(commandBuffer->status(), gpu::CommandBuffer::Status::completed)
        << commandBuffer->error();
    const auto* v = static_cast<const float*>((*out)->contents());
    return std::vector<float>(v, v + count);
  }
};

float fmaLoopReference(uint32_t gid, uint32_t iterations) {
  float a = 1.000001f + float(gid & 7);
  float b = 0.999999f;
  float x[4] = {0.5f + float(gid & 3), 0.75f, 1.25f, 1.5f};
  for (uint32_t i = 0; i < iterations; ++i)
    for (int round = 0; round < 4; ++round)
      for (float& xi : x) xi = std::fma(xi, a, b);
  return ((x[0] + x[1]) + x[2]) + x[3];
}

// Each half operation rounds once: the exact result (held in a double, which
// these operand ranges allow) converted to half.
_Float16 halfFma(_Float16 x, _Float16 a, _Float16 b) {
  return static_cast<_Float16>(double(x) * double(a) + double(b));
}
_Float16 halfAdd(_Float16 x, _Float16 y) { return static_cast<_Float16>(double(x) + double(y)); }

float fmaHalfLoopReference(uint32_t gid, uint32_t iterations) {
  _Float16 a = halfAdd(static_cast<_Float16>(1.0001f), static_cast<_Float16>(float(gid & 7)));
  _Float16 b = static_cast<_Float16>(0.0002f);
  _Float16 x[4] = {halfAdd(static_cast<_Float16>(0.5f), static_cast<_Float16>(float(gid & 3))),
                   static_cast<_Float16>(0.75f), static_cast<_Float16>(1.25f),
                   static_cast<_Float16>(1.5f)};
  for (uint32_t i = 0; i < iterations; ++i)
    for (int round = 0; round < 4; ++round)
      for (_Float16& xi : x) xi = halfFma(xi, a, b);
  return float(halfAdd(halfAdd(halfAdd(x[0], x[1]), x[2]), x[3]));
}

// One tile element: 8 products of half(1) and half(0.0001) per iteration,
// accumulated in float; four accumulators summed left to right.
float mmaLoopReference(uint32_t iterations) {
  float a = float(static_cast<_Float16>(1.0f));
  float b = float(static_cast<_Float16>(0.0001f));
  float c = 0;
  for (uint32_t i = 0; i < iterations; ++i)
    for (int k = 0; k < 8; ++k) c = std::fma(a, b, c);
  return ((c + c) + c) + c;
}

bool sameBits(float x, float y) { return std::memcmp(&x, &y, sizeof(float)) == 0; }

TEST_F(CoreKernelTest, FmaLoopMatchesCpuFusedMultiplyAdd) {
  auto out = run("fmaLoop", 64, 256, false);
  ASSERT_EQ(out.size(), 256u);
  for (uint32_t gid = 0; gid < 256; ++gid)
    EXPECT_PRED2(sameBits, out[gid], fmaLoopReference(gid, 64)) << "gid " << gid;
}

// fusedFma, the kernels' one-rounding multiply-add, on cases where rounding
// the product first, or the sum twice, gives another float: sums landing
// exactly between two floats with a remainder far below, and random operands.
TEST_F(CoreKernelTest, FusedFmaRoundsOnce) {
  std::vector<std::array<float, 3>> cases = {
      {1.0f + 0x1p-12f, 1.0f + 0x1p-12f, 0x1p-80f},   // halfway, remainder above
      {1.0f + 0x1p-12f, 1.0f + 0x1p-12f, -0x1p-80f},  // halfway, remainder below
      {1.0f + 0x1p-12f, 1.0f + 0x1p-12f, -(1.0f + 0x1p-11f)},
      {-(1.0f + 0x1p-12f), 1.0f + 0x1p-12f, -0x1p-80f},
      {3.0e38f, 10.0f, 1.0f},  // overflows to infinity
  };
  Xorshift64 random{0x5eed};
  auto uniform = [&] { return float(random.next() >> 40) / float(1 << 24); };
  for (int i = 0; i < 4096; ++i)
    cases.push_back({uniform() * 8 - 4, uniform() * 8 - 4, uniform() * 8 - 4});

  std::string text = std::string(shaderSource()) + R"(
#ifdef COMPUTE_fusedFmaCases
layout(push_constant) uniform Arguments {
  Floats values;  // 0: x, a, b, result per case
  layout(offset = 120) uint threadsPerGrid;
} args;
void main() {
  uint i = threadIndex();
  if (i >= args.threadsPerGrid) return;
  args.values.v[4 * i + 3] = fusedFma(args.values.v[4 * i], args.values.v[4 * i + 1], args.values.v[4 * i + 2]);
}
#endif
)";
  auto library = device_->newLibrary(text);
  ASSERT_TRUE(library) << library.error();
  auto pipeline = device_->newComputePipeline(*(*library)->newFunction("fusedFmaCases"));
  auto values = device_->newBuffer(cases.size() * 16, gpu::StorageMode::shared);
  ASSERT_TRUE(pipeline && values);
  auto* v = static_cast<float*>((*values)->contents());
  for (size_t i = 0; i < cases.size(); ++i) std::memcpy(v + 4 * i, cases[i].data(), 12);
  auto queue = *device_->newCommandQueue();
  auto commandBuffer = queue->commandBuffer();
  auto encoder = commandBuffer->computeCommandEncoder();
  encoder.setComputePipelineState(*pipeline);
  encoder.setBuffer(*values, 0, 0);
  encoder.dispatchThreads(cases.size(), 64);
  encoder.endEncoding();
  commandBuffer->commit();
  commandBuffer->waitUntilCompleted();
  ASSERT_EQ(commandBuffer->status(), gpu::CommandBuffer::Status::completed)
      << commandBuffer->error();
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& [x, a, b] = cases[i];
    EXPECT_PRED2(sameBits, v[4 * i + 3], std::fma(x, a, b))
        << "case " << i << ": " << x << " " << a << " " << b;
  }
}

TEST_F(CoreKernelTest, FmaHalfLoopMatchesCpuHalfArithmetic) {
  for (uint32_t iterations : {1u, 3u, 64u}) {
    SCOPED_TRACE(iterations);
    auto out = run("fmaHalfLoop", iterations, 256, false);
    ASSERT_EQ(out.size(), 256u);
    for (uint32_t gid = 0; gid < 256; ++gid)
      EXPECT_PRED2(sameBits, out[gid], fmaHalfLoopReference(gid, iterations)) << "gid " << gid;
  }
}

TEST_F(CoreKernelTest, MmaLoopMatchesCpuAccumulation) {
  auto out = run("mmaLoop", 64, 16, true);
  ASSERT_EQ(out.size(), 16u);
  for (uint32_t group = 0; group < 16; ++group)
    EXPECT_PRED2(sameBits, out[group], mmaLoopReference(64)) << "group " << group;
}

// The memory kernels, on the layer's largest paths: copyFloat4 over a grid
// folded past 65,535 groups, streamRead and kvRead against host sums.
class MemoryKernelTest : public gpu::testing::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (HasFatalFailure()) return;
    auto library = device_->newLibrary(shaderSource());
    ASSERT_TRUE(library) << library.error();
    library_ = *library;
    queue_ = *device_->newCommandQueue();
  }

  std::shared_ptr<gpu::Buffer> floats(size_t count, float (*value)(size_t)) {
    auto buffer = device_->newBuffer(count * 4, gpu::StorageMode::shared);
    EXPECT_TRUE(buffer) << buffer.error();
    if (!buffer) return nullptr;
    auto* v = static_cast<float*>((*buffer)->contents());
    for (size_t i = 0; i < count; ++i) v[i] = value(i);
    return *buffer;
  }

  void dispatch(const char* name, const std::function<void(gpu::ComputeCommandEncoder&)>& bind,
                uint64_t threads, uint32_t width = 256) {
    auto pipeline = device_->newComputePipeline(*library_->newFunction(name));
    ASSERT_TRUE(pipeline) << pipeline.error();
    auto commandBuffer = queue_->commandBuffer();
    auto encoder = commandBuffer->computeCommandEncoder();
    encoder.setComputePipelineState(*pipeline);
    bind(encoder);
    encoder.dispatchThreads(threads, width);
    encoder.endEncoding();
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    ASSERT_EQ(commandBuffer->status(), gpu::CommandBuffer::Status::completed)
        << commandBuffer->error();
  }

  static const float* values(const std::shared_ptr<gpu::Buffer>& buffer) {
    return static_cast<const float*>(buffer->contents());
  }

  std::shared_ptr<gpu::Library> library_;
  std::shared_ptr<gpu::CommandQueue> queue_;
};

TEST_F(MemoryKernelTest, CopyFloat4OverAFoldedGrid) {
  const size_t vectors = 70000ull * 16 + 5;  // 70,001 groups of 16, the last partial
  auto input = floats(vectors * 4, [](size_t i) { return float(i % 1000003); });
  auto output = floats(vectors * 4 + 4, [](size_t) { return -1.0f; });
  ASSERT_TRUE(input && output);
  dispatch(
      "copyFloat4",
      [&](gpu::ComputeCommandEncoder& e) {
        e.setBuffer(input, 0, 0);
        e.setBuffer(output, 0, 1);
      },
      vectors, 16);
  EXPECT_EQ(std::memcmp(values(input), values(output), vectors * 16), 0);
  EXPECT_EQ(values(output)[vectors * 4], -1.0f) << "nothing written past the grid";
}

TEST_F(MemoryKernelTest, StreamReadSumsItsStrides) {
  const uint32_t count = 8 * 4096 - 5;  // the last stride runs short
  const uint32_t threads = 4096;
  auto input = floats(size_t{count} * 4, [](size_t i) { return float(i % 7); });
  auto sink = floats(1024 * 4 + 4, [](size_t) { return -1.0f; });
  ASSERT_TRUE(input && sink);
  dispatch(
      "streamRead",
      [&](gpu::ComputeCommandEncoder& e) {
        e.setBuffer(input, 0, 0);
        e.setBuffer(sink, 0, 1);
        e.setBytes(&count, sizeof(count), 2);
      },
      threads);
  for (uint32_t gid = 0; gid < 1024; ++gid) {
    for (uint32_t lane = 0; lane < 4; ++lane) {
      float expected = 0;
      for (uint32_t s = 0; s < 8; ++s) {
        uint32_t i = gid + s * threads;
        if (i < count) expected += values(input)[size_t{i} * 4 + lane];
      }
      ASSERT_EQ(values(sink)[gid * 4 + lane], expected) << "gid " << gid << " lane " << lane;
    }
  }
  EXPECT_EQ(values(sink)[1024 * 4], -1.0f) << "only the first 1024 threads store";
}

TEST_F(MemoryKernelTest, KvReadWalksHeadsLayersAndDepth) {
  struct Shape {
    uint32_t heads, depthVecs, strideVecs, layers;
  } shape{4, 3, 5, 2};
  const uint32_t threads = 64;  // 16 chunks of 4 heads
  const size_t vectors =
      size_t{threads} * shape.strideVecs + size_t{shape.layers} * shape.heads * shape.strideVecs;
  auto kv = floats(vectors * 4, [](size_t i) { return float(i % 11); });
  auto sink = floats(threads * 4, [](size_t) { return -1.0f; });
  ASSERT_TRUE(kv && sink);
  dispatch(
      "kvRead",
      [&](gpu::ComputeCommandEncoder& e) {
        e.setBuffer(kv, 0, 0);
        e.setBuffer(sink, 0, 1);
        e.setBytes(&shape.heads, 4, 2);
        e.setBytes(&shape.depthVecs, 4, 3);
        e.setBytes(&shape.strideVecs, 4, 4);
        e.setBytes(&shape.layers, 4, 5);
      },
      threads);
  for (uint32_t gid = 0; gid < threads; ++gid) {
    uint32_t head = gid % shape.heads, chunk = gid / shape.heads;
    uint32_t base = chunk * shape.heads * shape.strideVecs + head * shape.strideVecs;
    for (uint32_t lane = 0; lane < 4; ++lane) {
      float expected = 0;
      for (uint32_t l = 0; l < shape.layers; ++l)
        for (uint32_t d = 0; d < shape.depthVecs; ++d)
          expected += values(kv)[size_t{base + l * shape.heads * shape.strideVecs + d} * 4 + lane];
      ASSERT_EQ(values(sink)[gid * 4 + lane], expected) << "gid " << gid << " lane " << lane;
    }
  }
}

}  // namespace
}  // namespace ostvale::core
