/*
 * Runs the real core steps, each shrunk to a tiny workload, through runBenchmark on the GPU
 * fixture. It then checks that every section produced a positive figure and that progress ran from
 * preflight to finished. It also checks that the disk step left its temp directory empty and that
 * the summary text carries the GPU FP32 line.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/run.h"
#include "core/summary.h"
#include "tests/gpu/gpu_fixture.h"
#include "tests/platform/temp_tree.h"

namespace ostvale::core {
namespace {

class RealRunTest : public gpu::testing::GpuTest {};

// The core's real steps, each shrunk to a fraction of a second, from the
// preflight to the GPU base test.
TEST_F(RealRunTest, TheCoreStepsRunEndToEnd) {
  // The disk step writes its chunks into this tree, and the is_empty check at the end relies on
  // them being removed again.
  testing::TempTree dir("/var/tmp");
  CoreRunConfig config;
  config.preflight.loadRounds = 1;
  config.preflight.loadSleepSeconds = 0.01;
  config.cpu.calibrationSeconds = 0.01;
  config.memory.bytes = 1 << 20;
  config.memory.passes = 3;
  config.disk.tempDir = dir.root();
  config.disk.chunkBytes = 1 << 20;
  config.disk.chunks = 2;
  config.gpu.fmaThreads = 4096;
  config.gpu.iterations = 64;
  config.gpu.mmaThreadgroups = 64;
  config.gpu.copyBytes = 1 << 20;
  config.gpu.targetSeconds = 0.02;

  std::vector<BenchPhase> phases;
  // There is no seed and no preview; the callback keeps only each report's phase, so the first and
  // last phases can be checked.
  BenchResults r = runBenchmark(
      std::nullopt, nullptr, [&](const BenchProgress& p) { phases.push_back(p.phase); },
      coreRunSteps(config));

  EXPECT_GT(r.cpu.singleRate, 0);
  EXPECT_GT(r.cpu.multiRate, 0);
  EXPECT_GT(r.memory.read.sustained, 0);
  // On failure the message shows the reason the run gave for withholding the disk result.
  ASSERT_TRUE(r.disk.has_value()) << r.diskUnavailableReason;
  EXPECT_GT(r.disk->write.sustained, 0);
  ASSERT_TRUE(r.gpu.has_value());
  EXPECT_GT(r.gpu->fp32.sustained, 0);
  EXPECT_GT(r.gpu->copy.sustained, 0);
  EXPECT_GT(r.seconds, 0);
  ASSERT_FALSE(phases.empty());
  EXPECT_EQ(phases.front(), BenchPhase::preflight);
  EXPECT_EQ(phases.back(), BenchPhase::finished);
  EXPECT_TRUE(std::filesystem::is_empty(dir.root()));

  MachineInfo machine;
  std::string summary = summaryText(machine, r);
  EXPECT_NE(summary.find("GPU FP32"), std::string::npos) << summary;
}

}  // namespace
}  // namespace ostvale::core
