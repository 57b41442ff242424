#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/gpu_bench.h"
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

// `source` with the one occurrence of `line` replaced by `replacement`;
// empty when `line` does not occur exactly once.
std::string replacedOnce(std::string source, const std::string& line,
                         const std::string& replacement) {
  size_t at = source.find(line);
  if (at == std::string::npos || source.find(line, at + 1) != std::string::npos) return {};
  return source.replace(at, line.size(), replacement);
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
  const std::string line = "outputs[gid] = sum;";
  ASSERT_NE(broken.find(line), std::string::npos);
  // Two faults, so the compiler's message spans two lines.
  broken.replace(broken.find(line), line.size(), "outputs[gid] = sum + missingOne + missingTwo;");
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

// A later kernel that cannot be built leaves its figure at zero (and the
// matrix units unusable without mmaLoop), makes no further reports of its
// phase, and the other kernels are measured as usual.
TEST_F(RunGPUTest, MissingLaterKernelLeavesOnlyItsFigureAtZero) {
  struct Case {
    const char* kernel;
    BenchPhase phase;
    Throughput GPUResults::*figure;
  };
  const Case cases[] = {
      {"fmaHalfLoop", BenchPhase::gpuFP16, &GPUResults::fp16},
      {"mmaLoop", BenchPhase::gpuMatmul, &GPUResults::matmul},
      {"copyFloat4", BenchPhase::gpuCopy, &GPUResults::copy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kernel);
    std::string source(shaderSource());
    const std::string section = std::string("#ifdef COMPUTE_") + c.kernel + "\n";
    ASSERT_NE(source.find(section), std::string::npos);
    source.replace(source.find(section), section.size(),
                   std::string("#ifdef COMPUTE_") + c.kernel + "Gone\n");
    GPUTestConfig config = smallConfig();
    config.source = source;
    config.targetSeconds = 0;  // one dispatch per sample
    std::vector<BenchProgress> reports;
    auto results = runGPU([&](const BenchProgress& p) { reports.push_back(p); }, config);
    ASSERT_TRUE(results);
    EXPECT_EQ(results->hasMatrixUnits, c.phase != BenchPhase::gpuMatmul);
    for (Throughput GPUResults::*figure :
         {&GPUResults::fp32, &GPUResults::fp16, &GPUResults::matmul, &GPUResults::copy}) {
      const Throughput& t = (*results).*figure;
      if (figure == c.figure) {
        EXPECT_EQ(t.sustained, 0.0);
        EXPECT_EQ(t.peak, 0.0);
        EXPECT_EQ(t.spread, 0.0);
      } else {
        EXPECT_GT(t.sustained, 0.0);
      }
    }
    ASSERT_EQ(reports.size(), 13u);
    int ofPhase = 0;
    for (const BenchProgress& p : reports) ofPhase += p.phase == c.phase;
    EXPECT_EQ(ofPhase, 1) << "only the phase's opening report";
  }
}

// mmaLoop builds, but each of its dispatches fails (it reads an argument the
// base test never binds): the device still has matrix units, and the rate is
// zero rather than absent or made up.
TEST_F(RunGPUTest, MmaLoopThatBuildsButNeverRunsKeepsMatrixUnitsWithZeroRate) {
  std::string source = replacedOnce(
      std::string(shaderSource()),
      "#ifdef COMPUTE_mmaLoop\nBUFFER(0, writeonly, float, outputs)\n",
      "#ifdef COMPUTE_mmaLoop\nBUFFER(0, writeonly, float, outputs)\n"
      "BUFFER(3, readonly, float, neverBound)\n");
  source = replacedOnce(source, "  uint lane = gl_LocalInvocationID.x;\n",
                        "  uint lane = gl_LocalInvocationID.x + uint(neverBound[0]);\n");
  ASSERT_FALSE(source.empty());
  GPUTestConfig config = smallConfig();
  config.source = source;
  config.targetSeconds = 0;
  int matmulReports = 0;
  auto results = runGPU(
      [&](const BenchProgress& p) { matmulReports += p.phase == BenchPhase::gpuMatmul; }, config);
  ASSERT_TRUE(results);
  EXPECT_TRUE(results->hasMatrixUnits);
  EXPECT_EQ(results->matmul.sustained, 0.0);
  EXPECT_EQ(results->matmul.peak, 0.0);
  EXPECT_EQ(matmulReports, 4) << "the failed samples are still reported";
  EXPECT_GT(results->fp32.sustained, 0.0);
  EXPECT_GT(results->copy.sustained, 0.0);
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
    return run(computePipeline(shaderSource(), name), iterations, count, byGroups);
  }

  // `count` threads, or threadgroups of 32 `byGroups` (mmaLoop, given
  // `zeroWord` as its zero), each writing one float.
  std::vector<float> run(const std::shared_ptr<gpu::ComputePipeline>& pipeline,
                         uint32_t iterations, uint64_t count, bool byGroups, float zeroWord = 0) {
    auto out = sharedBuffer(count * 4);
    auto zero = sharedBuffer(sizeof(zeroWord));
    if (!pipeline || !out || !zero) return {};
    std::memcpy(zero->contents(), &zeroWord, sizeof(zeroWord));
    auto cb = runCompute([&](gpu::ComputeCommandEncoder& encoder) {
      encoder.setComputePipelineState(pipeline);
      encoder.setBuffer(out, 0, 0);
      encoder.setBytes(&iterations, sizeof(iterations), 1);
      if (byGroups) {
        encoder.setBuffer(zero, 0, kMmaLoopZeroIndex);
        encoder.dispatchThreadgroups(count, 32);
      } else {
        encoder.dispatchThreads(count, 256);
      }
    });
    EXPECT_EQ(cb->status(), gpu::CommandBuffer::Status::completed) << cb->error();
    const float* v = contents<float>(out);
    return std::vector<float>(v, v + count);
  }
};

// fmaLoop with the device's own multiply-add: fused, or rounding the product
// first where the device does (the fma probe says which).
float fmaLoopReference(uint32_t gid, uint32_t iterations, bool split) {
  float a = 1.000001f + float(gid & 7);
  float b = 0.999999f;
  float x[4] = {0.5f + float(gid & 3), 0.75f, 1.25f, 1.5f};
  for (uint32_t i = 0; i < iterations; ++i)
    for (int round = 0; round < 4; ++round)
      for (float& xi : x) xi = split ? xi * a + b : std::fma(xi, a, b);  // no contraction here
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
bool sameBits(float x, float y) { return std::memcmp(&x, &y, sizeof(float)) == 0; }

float mmaLoopReference(uint32_t iterations) {
  float a = float(static_cast<_Float16>(1.0f));
  float b = float(static_cast<_Float16>(0.0001f));
  float c = 0;
  for (uint32_t i = 0; i < iterations; ++i)
    for (int k = 0; k < 8; ++k) c = std::fma(a, b, c);
  return ((c + c) + c) + c;
}

// fmaLoop gives, bit for bit, what the host computes with the device's kind
// of multiply-add, and its base-multiplier lanes stay within the 1e-4 the
// correctness check allows of the fused result whatever the kind.
TEST_F(CoreKernelTest, FmaLoopMatchesTheDevicesMultiplyAdd) {
  auto split = device_->splitsMultiplyAdd();
  ASSERT_TRUE(split) << split.error();
  auto out = run("fmaLoop", 64, 256, false);
  ASSERT_EQ(out.size(), 256u);
  for (uint32_t gid = 0; gid < 256; ++gid) {
    EXPECT_PRED2(sameBits, out[gid], fmaLoopReference(gid, 64, *split)) << "gid " << gid;
    if (gid % 8 != 0) continue;  // the lanes the check reads; the others overflow
    float fused = fmaLoopReference(gid, 64, false);
    EXPECT_LE(std::fabs(out[gid] - fused) / std::fabs(fused), 1e-4f) << "gid " << gid;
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

// Every element a thread holds reaches the output: one element of one lane
// off by 1 turns every group's output into something else (NaN, from the
// lanes' agreement check). An element that reached nothing could be dropped
// by the compiler and its multiply-adds never run. The iteration count picks
// the element, so one build covers all eight.
TEST_F(CoreKernelTest, MmaLoopOutputDependsOnEveryElementOfEveryAccumulator) {
  const std::string after = "  precise float first =";
  std::string source = replacedOnce(
      std::string(shaderSource()), after,
      "  if (lane == 31u) c[(iterations / 2u) % 4u][iterations % 2u] += 1.0;\n" + after);
  ASSERT_FALSE(source.empty());
  auto pipeline = computePipeline(source, "mmaLoop");
  for (uint32_t iterations = 8; iterations < 16; ++iterations) {
    SCOPED_TRACE("c[" + std::to_string(iterations / 2 % 4) + "][" + std::to_string(iterations % 2) +
                 "]");
    auto out = run(pipeline, iterations, 2, true);
    ASSERT_EQ(out.size(), 2u);
    for (float v : out) EXPECT_FALSE(sameBits(v, mmaLoopReference(iterations))) << v;
  }
}

// Each iteration multiplies with that iteration's A. The kernel's A changes
// by a zero the compiler cannot see through; made a visible 0.25 here, the
// output must follow an A that grows every iteration. Products formed once
// before the loop, or from a stale A, give another sum.
TEST_F(CoreKernelTest, MmaLoopMultipliesEachIterationsA) {
  std::string source = replacedOnce(std::string(shaderSource()), "    a += zero;\n",
                                    "    a += 0.25;\n");
  ASSERT_FALSE(source.empty());
  auto pipeline = computePipeline(source, "mmaLoop");
  const float b = float(static_cast<_Float16>(0.0001f));
  for (uint32_t iterations : {1u, 64u}) {
    SCOPED_TRACE(iterations);
    // A stays a short binary fraction, so every product is exact and fused
    // and split multiply-adds agree.
    float a = 1.0f, c = 0.0f;
    for (uint32_t i = 0; i < iterations; ++i) {
      a += 0.25f;
      for (int k = 0; k < 8; ++k) c = std::fma(a, b, c);
    }
    auto out = run(pipeline, iterations, 4, true);
    ASSERT_EQ(out.size(), 4u);
    for (float v : out) EXPECT_PRED2(sameBits, v, ((c + c) + c) + c);
  }
}

// The kernel's zero is the word the caller leaves 0 in its buffer, which no
// driver knows when it compiles the kernel for a dispatch; one made from the
// iteration count could be written in as a constant by a driver that
// compiles the kernel again with its loop bounds (lavapipe does), and every
// B would then be the same constant, free to merge. Made non-zero in the
// buffer, the word must reach every group's output: each element then has
// its own B, the lanes disagree, and every output is NaN.
TEST_F(CoreKernelTest, MmaLoopTakesItsZeroFromTheBuffer) {
  auto pipeline = computePipeline(shaderSource(), "mmaLoop");
  for (float word : {1.0f, 0x1p-20f}) {
    SCOPED_TRACE(word);
    auto out = run(pipeline, 64, 4, true, word);
    ASSERT_EQ(out.size(), 4u);
    for (float v : out) EXPECT_TRUE(std::isnan(v)) << v;
  }
}

// The memory kernels, on the layer's largest paths: copyFloat4 over a grid
// folded past 65,535 groups, streamRead and kvRead against host sums.
class MemoryKernelTest : public gpu::testing::GpuTest {
 protected:
  std::shared_ptr<gpu::Buffer> floats(size_t count, float (*value)(size_t)) {
    auto buffer = sharedBuffer(count * 4);
    if (!buffer) return nullptr;
    auto* v = static_cast<float*>(buffer->contents());
    for (size_t i = 0; i < count; ++i) v[i] = value(i);
    return buffer;
  }

  void dispatch(const char* name, const std::function<void(gpu::ComputeCommandEncoder&)>& bind,
                uint64_t threads, uint32_t width = 256) {
    auto pipeline = computePipeline(shaderSource(), name);
    ASSERT_TRUE(pipeline);
    auto cb = runCompute([&](gpu::ComputeCommandEncoder& encoder) {
      encoder.setComputePipelineState(pipeline);
      bind(encoder);
      encoder.dispatchThreads(threads, width);
    });
    ASSERT_EQ(cb->status(), gpu::CommandBuffer::Status::completed) << cb->error();
  }

  static const float* values(const std::shared_ptr<gpu::Buffer>& buffer) {
    return contents<float>(buffer);
  }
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
