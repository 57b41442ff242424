#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extended/sustained_load.h"
#include "tests/extended/gpu_test_support.h"
#include "tests/gpu/gpu_fixture.h"

namespace ostvale::extended {
namespace {

// The core kernels with `from` replaced by `to` (which must be there).
std::string editedSource(const std::string& from, const std::string& to) {
  std::string source(core::shaderSource());
  size_t at = source.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) source.replace(at, from.size(), to);
  return source;
}

struct LoadRun {
  SustainedLoadResult result;
  std::vector<double> reports;  // within of each report, all in phase sustained
  std::string err;
};

LoadRun runLoads(const SustainedLoadConfig& config) {
  LoadRun run;
  ::testing::internal::CaptureStderr();
  run.result = runSustainedLoad(
      7,
      [&](const core::BenchProgress& p) {
        EXPECT_EQ(p.phase, core::BenchPhase::sustained);
        EXPECT_FALSE(p.resultUpdate);
        run.reports.push_back(p.within);
      },
      config);
  run.err = ::testing::internal::GetCapturedStderr();
  return run;
}

class SustainedLoadGpuTest : public gpu::testing::GpuTest {};

TEST_F(SustainedLoadGpuTest, BothLoadsRunWithThreeReports) {
  LoadRun run = runLoads(smallGpuLoads());
  ASSERT_TRUE(run.result.gemm);
  ASSERT_TRUE(run.result.read);
  EXPECT_GT(run.result.gemm->burst, 0);
  EXPECT_GT(run.result.gemm->sustained, 0);
  EXPECT_GT(run.result.read->burst, 0);
  EXPECT_FALSE(run.result.reason);
  EXPECT_EQ(run.reports, (std::vector<double>{0.1, 0.55, 1.0}));
  EXPECT_EQ(run.err, "");
}

TEST_F(SustainedLoadGpuTest, BrokenSourcePrintsOneLineAndReportsNothing) {
  SustainedLoadConfig config = smallGpuLoads();
  std::string source = editedSource("uint lane = gl_LocalInvocationID.x;", "uint lane = missing;");
  config.source = source;
  LoadRun run = runLoads(config);
  EXPECT_FALSE(run.result.gemm || run.result.read);
  EXPECT_EQ(run.result.reason, "the GPU shader library failed to compile");
  EXPECT_TRUE(run.reports.empty());
  EXPECT_EQ(run.err.rfind("sustained: Vulkan shader build failed: ", 0), 0u) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
}

// Partial sums of 16 instead of 8 fail the read check; a read kernel that
// is missing makes no read load but still closes the stage. The GEMM load
// stands either way, so there is no reason.
TEST_F(SustainedLoadGpuTest, ReadLoadAbsentAfterAWrongSumOrWithoutItsKernel) {
  struct Case {
    const char* from;
    const char* to;
    std::vector<double> reports;
    const char* err;
  };
  const Case cases[] = {
      {"acc += ELEMENT(inputs, i);",
       "acc += 2.0 * ELEMENT(inputs, i);",
       {0.1, 0.55, 1.0},
       "sustained read: partial sums did not match the seeded reference\n"},
      {"#ifdef COMPUTE_streamRead\n", "#ifdef COMPUTE_streamReadGone\n", {0.1, 1.0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    SustainedLoadConfig config = smallGpuLoads();
    std::string source = editedSource(c.from, c.to);
    config.source = source;
    LoadRun run = runLoads(config);
    EXPECT_TRUE(run.result.gemm);
    EXPECT_FALSE(run.result.read);
    EXPECT_FALSE(run.result.reason);
    EXPECT_EQ(run.reports, c.reports);
    EXPECT_EQ(run.err, c.err);
  }
}

// A device that does not answer in time fails the first dispatch of each
// load instead of hanging the run.
TEST_F(SustainedLoadGpuTest, ATimedOutDispatchFailsTheLoads) {
  SustainedLoadConfig config = smallGpuLoads();
  config.waitSeconds = 0.01;
  StalledDevice stalled(*device_);
  LoadRun run = runLoads(config);
  EXPECT_FALSE(run.result.gemm || run.result.read);
  EXPECT_EQ(run.result.reason, "the sustained GPU load could not be dispatched on this device");
  EXPECT_EQ(run.reports, (std::vector<double>{0.1, 0.55, 1.0}));
}

}  // namespace
}  // namespace ostvale::extended
