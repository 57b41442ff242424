#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/format.h"
#include "core/numeric.h"
#include "llm/llm_json.h"
#include "llm/llm_platform_texts.h"
#include "llm/llm_suite.h"
#include "platform/sysctl.h"
#include "tests/gpu/gpu_fixture.h"

namespace ostvale::llm {
namespace {

// The suite at a size CI can afford: a 1 MiB read point beside the real
// 4 GB one, short prompts over 256 x 256 weights, an 8 MiB KV cache.
LlmConfig smallConfig() {
  LlmConfig config;
  config.readBytes = {1 << 20, 4000000000};
  config.gemmPrompts = {128, 64};
  config.gemmN = 256;
  config.gemmK = 256;
  config.int8Size = 64;
  config.kv.chunks = 32;
  return config;
}

using LlmSuite = gpu::testing::GpuTest;

TEST_F(LlmSuite, RunsEndToEnd) {
  std::vector<std::pair<core::BenchPhase, double>> reports;
  LlmResults r = runLlmSuite(
      "seed-text",
      [&](core::BenchPhase phase, double within) { reports.emplace_back(phase, within); },
      smallConfig());

  std::vector<double> fractions;
  for (const auto& [phase, within] : reports) {
    EXPECT_EQ(phase, core::BenchPhase::llm);
    fractions.push_back(within);
  }
  ASSERT_EQ(fractions.size(), 6u);
  const double expected[] = {0.05, 0.5, 0.7, 0.9, 0.9, 1.0};
  for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(fractions[i], expected[i], 1e-12) << i;

  EXPECT_EQ(r.correctnessNote, "seeded 64x64x64 GEMM vs CPU reference, max abs err 0.00e+00");
  ASSERT_EQ(r.llmDecodePoints.size(), 2u);
  ASSERT_TRUE(r.llmDecodePoints[0].bandwidthGBs);
  EXPECT_EQ(r.llmDecodePoints[0].method,
            "median of 3 timed passes after 1 warm-up; source read only");
  // lavapipe's longest buffer is 2 GiB.
  EXPECT_EQ(r.llmDecodePoints[1].bandwidthGBs, std::nullopt);
  EXPECT_EQ(r.llmDecodePoints[1].method,
            core::formatC("4.0 GB read buffer exceeds maxBufferLength (%.1f GB)",
                          double(device_->maxBufferLength()) / 1e9));
  const double bandwidth = *r.llmDecodePoints[0].bandwidthGBs;
  EXPECT_EQ(r.llmDecodeBandwidthGBs, bandwidth);
  EXPECT_EQ(r.llmDecodeBufferBytes, 1 << 20);
  EXPECT_EQ(r.llmDecodeToks8B, core::roundTo(0.7 * bandwidth / 4.8, 3));
  EXPECT_EQ(r.llmDecodeToks70B.has_value(), llmFits70B(platform::sysctl("hw.memsize")));
  EXPECT_FALSE(r.llmDecodeUnavailableReason);

  ASSERT_EQ(r.llmPrefillShapes.size(), 2u);
  for (const LlmPrefillShape& shape : r.llmPrefillShapes) {
    ASSERT_TRUE(shape.gemmGflops) << shape.method;
    EXPECT_NEAR(*shape.prefillToks, *shape.gemmGflops / 16, 0.001);
  }
  EXPECT_EQ(r.llmPrefillShapes[0].promptTokens, 128);
  EXPECT_EQ(r.llmPrefillToks, r.llmPrefillShapes[0].prefillToks);
  EXPECT_EQ(r.llmPrefillGflops, r.llmPrefillShapes[0].gemmGflops);
  EXPECT_FALSE(r.llmPrefillUnavailableReason);

  ASSERT_TRUE(r.llmInt8GemmTops) << r.llmInt8GemmUnavailableReason.value_or("");
  EXPECT_NE(r.llmInt8GemmMethod->find(", int32 accumulate, 64x64x64; median of 3 dispatches; "
                                      "seeded 64x64x64 INT8 GEMM, exact int32 match"),
            std::string::npos);
  ASSERT_TRUE(r.llmKvCacheBandwidthGBs) << r.llmKvCacheUnavailableReason.value_or("");
  EXPECT_EQ(r.llmKvCacheBytes, 8 << 20);
  // lavapipe runs on the host: its memory is the machine's.
  EXPECT_EQ(r.llmUnifiedMemoryBandwidthGBs, r.llmDecodeBandwidthGBs);
  EXPECT_EQ(r.llmUnifiedMemoryMethod, kUnifiedMemoryMethod);
  EXPECT_TRUE(r.llmPrefillRepeatabilityCVPercent);
  EXPECT_TRUE(r.llmDecodeRepeatabilityCVPercent);
  EXPECT_TRUE(r.llmRepeatabilityMethod);
  EXPECT_EQ(r.llmFp8GemmUnavailableReason, kFp8UnavailableReason);
  EXPECT_EQ(r.llmNpuMethod, "not measured");
  EXPECT_EQ(r.llmTokensPerWattUnavailableReason, kTokensPerWattUnavailableReason);
  // Every key but the reasons, the figures never measured and (below 46.2 GB) the 70B rate.
  EXPECT_EQ(llmResultsJson(r).size(), r.llmDecodeToks70B ? 26u : 25u);
}

// Both read points and the long prompt fail before any GPU work; the suite
// says why and measures the rest.
TEST_F(LlmSuite, FailedPointsAndShapesKeepTheirReasons) {
  LlmConfig config = smallConfig();
  config.readBytes = {1000, 4000000000};
  config.gemmPrompts = {100, 64};
  config.repeats = 2;
  ::testing::internal::CaptureStderr();
  LlmResults r = runLlmSuite(std::nullopt, {}, config);
  ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(r.llmDecodeUnavailableReason,
            "1000 B: read buffer size must be a non-zero multiple of 64 bytes; 4000000000 B: " +
                r.llmDecodePoints[1].method);
  EXPECT_FALSE(r.llmDecodeBandwidthGBs || r.llmDecodeBufferBytes || r.llmDecodeToks8B ||
               r.llmDecodeToks70B || r.llmUnifiedMemoryBandwidthGBs ||
               r.llmDecodeRepeatabilityCVPercent);

  ASSERT_EQ(r.llmPrefillShapes.size(), 2u);
  EXPECT_EQ(r.llmPrefillShapes[0].method, "FP16 GEMM dimensions must be multiples of 64");
  EXPECT_TRUE(r.llmPrefillShapes[1].gemmGflops);
  EXPECT_FALSE(r.llmPrefillToks || r.llmPrefillGflops || r.llmPrefillRepeatabilityCVPercent);
  EXPECT_EQ(r.llmPrefillUnavailableReason, "FP16 GEMM dimensions must be multiples of 64");
  EXPECT_FALSE(r.llmRepeatabilityMethod);
  EXPECT_TRUE(r.llmInt8GemmTops);
  EXPECT_TRUE(r.llmKvCacheBandwidthGBs);
}

// A suite that stops early keeps what it measured before the stop, says
// why, and leaves every later figure and text absent.
struct EarlyReturn {
  const char* name;
  bool device;  // false: run in a process that finds no device
  std::string source;
  std::string prefillReason;  // after a build failure, the compiler's message follows
  bool decodeMeasured;
  std::vector<double> fractions;
  std::optional<std::string> note;
};

// The kernels' text with llmF16Gemm's section replaced by `section`.
std::string withGemmSection(const std::string& section) {
  std::string source(llmShaderSource());
  const size_t start = source.find("#ifdef COMPUTE_llmF16Gemm\n");
  const size_t end = source.find("#endif", start);
  if (start == std::string::npos || end == std::string::npos) {
    ADD_FAILURE() << "no llmF16Gemm section";
    return source;
  }
  return source.replace(start, end + 6 - start, section);
}

// A GEMM with the real one's arguments that writes NaN all over C. (The
// count is read before the loop: with the bytes read in its condition,
// GPU-assisted validation on a CPU device fails to build the pipeline.)
constexpr const char* kNanGemm = R"(#ifdef COMPUTE_llmF16Gemm
BUFFER(0, readonly, uint, matrixA)
BUFFER(1, readonly, uint, matrixB)
BUFFER(2, writeonly, float, matrixC)
BYTES(3, uvec3, dims)
ARGUMENTS_BEGIN
ARGUMENTS_END
void main() {
  uint count = dims.x * dims.y;
  float nan = uintBitsToFloat(0x7f800001u | matrixA[0] | matrixB[0]);
  for (uint i = gl_LocalInvocationIndex; i < count; i += 128u) matrixC[i] = nan;
}
#endif)";

std::vector<EarlyReturn> earlyReturns() {
  const std::string nonFinite = "correctness GEMM produced a non-finite value";
  return {
      {"no device", false, std::string(llmShaderSource()), kNoDeviceReason, false, {},
       std::nullopt},
      {"kernels do not build", true, std::string(llmShaderSource()) + "\n#error planted fault\n",
       kShaderBuildFailedPrefix, false, {}, std::nullopt},
      {"no GEMM kernel", true, withGemmSection(""), kGemmPipelineReason, true, {0.05, 0.5},
       std::nullopt},
      {"GEMM fails its check", true, withGemmSection(kNanGemm),
       "GPU GEMM failed the seeded correctness check against the CPU reference (" + nonFinite +
           ")",
       true, {0.05, 0.5}, nonFinite},
  };
}

void expectEarlyReturn(const EarlyReturn& c) {
  LlmConfig config = smallConfig();
  config.source = c.source;
  std::vector<double> fractions;
  ::testing::internal::CaptureStderr();
  LlmResults r = runLlmSuite(
      "seed-text", [&](core::BenchPhase, double within) { fractions.push_back(within); }, config);
  ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(fractions, c.fractions);
  ASSERT_TRUE(r.llmPrefillUnavailableReason);
  if (c.prefillReason == kShaderBuildFailedPrefix) {
    EXPECT_EQ(r.llmPrefillUnavailableReason->rfind(c.prefillReason, 0), 0u);
    EXPECT_NE(r.llmPrefillUnavailableReason->find("planted fault"), std::string::npos);
  } else {
    EXPECT_EQ(r.llmPrefillUnavailableReason, c.prefillReason);
  }
  EXPECT_TRUE(r.llmPrefillShapes.empty());
  EXPECT_EQ(r.correctnessNote, c.note);

  std::set<std::string> expected = {"llmModel",         "llmMethod",
                                    "llmFormula",       "llmDecodePoints",
                                    "llmPrefillShapes", "llmPrefillUnavailableReason"};
  if (c.decodeMeasured) {
    ASSERT_EQ(r.llmDecodePoints.size(), 2u);
    EXPECT_TRUE(r.llmDecodePoints[0].bandwidthGBs) << r.llmDecodePoints[0].method;
    expected.insert({"llmDecodeBandwidthGBs", "llmDecodeBufferBytes", "llmDecodeToks8B"});
    if (llmFits70B(platform::sysctl("hw.memsize"))) expected.insert("llmDecodeToks70B");
  } else {
    EXPECT_EQ(r.llmDecodeUnavailableReason, r.llmPrefillUnavailableReason);
    expected.insert("llmDecodeUnavailableReason");
    // A build failure still lists the sizes it could not measure.
    const size_t points = c.device ? 2 : 0;
    ASSERT_EQ(r.llmDecodePoints.size(), points);
    for (const LlmDecodePoint& point : r.llmDecodePoints) {
      EXPECT_FALSE(point.bandwidthGBs);
      EXPECT_EQ(point.method, "the LLM shader library failed to compile");
    }
  }
  const nlohmann::json json = llmResultsJson(r);
  std::set<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.insert(key);
  EXPECT_EQ(keys, expected);
}

TEST_F(LlmSuite, EarlyReturnsKeepOnlyWhatWasMeasured) {
  for (const EarlyReturn& c : earlyReturns()) {
    SCOPED_TRACE(c.name);
    if (!c.device) {
      // The device is made once per process: look for none in a fresh one.
      EXPECT_EQ(gpu::testing::runSelfWith("LlmSuiteNoDevice.EarlyReturn", "VK_ICD_FILENAMES",
                                          "/nonexistent/icd.json"),
                0);
    } else {
      expectEarlyReturn(c);
    }
  }
}

TEST(LlmSuiteNoDevice, EarlyReturn) {
  if (!gpu::testing::isChildTest())
    GTEST_SKIP() << "runs in the process LlmSuite.EarlyReturnsKeepOnlyWhatWasMeasured starts";
  expectEarlyReturn(earlyReturns().front());
}

}  // namespace
}  // namespace ostvale::llm
