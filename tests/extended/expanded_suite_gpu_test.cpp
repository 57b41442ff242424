/*
 * Runs the real expanded suite end to end on reduced sizes: once on the fixture's Vulkan device,
 * and once in a child process that finds no device. runReduced gives runExpandedSuite fixed CPU
 * rates and no seed, GPU or frame results. It records every progress report and checks that the
 * disk steps leave the temporary directory empty. expectMeasuredCpuHalf holds the checks both runs
 * share. The no-device pair works in two stages: ReasonAndPlaceholders restarts the test binary
 * with VK_ICD_FILENAMES pointing at a missing file, and only in that child does
 * ChildRunsWithoutAGpu run its body.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "extended/expanded_placeholders.h"
#include "extended/expanded_suite.h"
#include "tests/extended/gpu_test_support.h"
#include "tests/gpu/gpu_fixture.h"
#include "tests/platform/temp_tree.h"

namespace ostvale::extended {
namespace {

// The suite's real tests with windows of a few hundredths of a second and
// buffers of at most a few MiB: the whole run takes about a second.
ExpandedSuiteConfig reducedConfig(const std::string& tempDir) {
  ExpandedSuiteConfig c;
  c.sustainedCPU.passSeconds = 0.01;
  c.memory.bufferBytes = 1 << 20;
  c.memory.window = 0.02;
  // Three ladder sizes, so expectMeasuredCpuHalf expects three memory latency entries.
  c.memory.ladderSizes = {16384, 262144, 4194304};
  c.memory.maxSteps = 20000;
  // Four tiers, so four cache tier entries are expected.
  c.memory.tiers = {{"l1", 32768}, {"l2", 262144}, {"l3", 1 << 20}, {"dram", 4 << 20}};
  c.memory.tierWindow = 0.01;
  c.cpuPack.window = 0.02;
  c.cpuPack.compressionBytes = 65536;
  // 4096 bytes above compressionBytes (65536 + 4096).
  c.cpuPack.compressionCapacity = 69632;
  c.cpuPack.hashBytes = 1 << 20;
  // Three sizes, so three cache latency points are expected.
  c.cacheLatency.sizes = {8192, 65536, 1 << 20};
  c.cacheLatency.minSteps = 10000;
  c.cacheLatency.maxSteps = 20000;
  c.disk.tempDir = tempDir;
  c.disk.randomFileBytes = 1 << 20;
  c.disk.window = 0.02;
  c.disk.sequentialBlockBytes = 1 << 20;
  c.disk.sequentialPassBytes = 4 << 20;
  c.disk.sequentialMarginBytes = 0;
  // The short GPU loads from gpu_test_support keep each sustained GPU load near a tenth of a
  // second.
  c.sustainedLoad = smallGpuLoads();
  c.inference.window = 0.02;
  c.gpuTransfer.copyBytes = 1 << 20;
  c.gpuTransfer.fillSize = 256;
  c.gpuTransfer.window = 0.02;
  return c;
}

struct SuiteRun {
  ExpandedResults results;
  std::vector<core::BenchProgress> reports;
};

SuiteRun runReduced() {
  SuiteRun run;
  // The disk steps write their files under this tree's root, which reaches them as c.disk.tempDir.
  testing::TempTree dir(testing::diskBackedBase());
  core::CPUResults cpu;
  cpu.singleRate = 10;
  cpu.multiRate = 40;
  // No seed, GPU results or frame results are passed; every step comes from the reduced config.
  run.results = runExpandedSuite(
      std::nullopt, cpu, core::MemoryResults{}, std::nullopt, std::nullopt,
      [&](const core::BenchProgress& p) { run.reports.push_back(p); },
      expandedSuiteSteps(reducedConfig(dir.root())));
  // Every file the disk steps create must be gone by the time the suite returns.
  EXPECT_TRUE(std::filesystem::is_empty(dir.root()));
  return run;
}

// What the suite measures without a GPU: everything but the GPU tests.
void expectMeasuredCpuHalf(const SuiteRun& run) {
  const ExpandedResults& r = run.results;
  EXPECT_GT(r.sustained.cpuMulti, 0);
  // The memoryRead median comes from the real memory step, so it is positive with or without a
  // GPU.
  EXPECT_GT(r.kernelStats.at("memoryRead").median, 0);
  EXPECT_EQ(r.memory.latency.size(), 3u);
  EXPECT_EQ(r.memory.cacheTiers.size(), 4u);
  EXPECT_TRUE(r.cpuPack.outputsVerified);
  EXPECT_GT(r.cpuPack.aesGBs, 0);
  EXPECT_EQ(r.cacheLatency.points.size(), 3u);
  // 18 kernel statistics is the count when no frame scenes are given, as the fake-step tests also
  // show.
  EXPECT_EQ(r.kernelStats.size(), 18u);
  // These ten hashes come from steps that run on the CPU alone; each is 64 characters, the hex
  // form of a SHA-256 digest.
  for (const char* key :
       {"seedChallenge", "cpuSustained", "memoryLadder", "cpuInteger", "cpuCompression", "cpuAes",
        "cpuSha", "cacheLatency", "diskRandom", "diskSequential"}) {
    ASSERT_EQ(r.outputHashes.count(key), 1u) << key;
    EXPECT_EQ(r.outputHashes.at(key).size(), 64u) << key;
  }
  // There are seven correctness rows; the first two, memory and CPU pack, verify without a device.
  ASSERT_EQ(r.correctness.tests.size(), 7u);
  EXPECT_EQ(r.correctness.tests[0].status, "verified");
  EXPECT_EQ(r.correctness.tests[1].status, "verified");
  EXPECT_TRUE(r.diskExtended.unbuffered);
  EXPECT_GT(r.diskExtended.readQ1Iops, 0);
  EXPECT_GT(r.diskExtended.sequentialWriteMBs, 0);
  ASSERT_FALSE(run.reports.empty());
  // Progress opens in the sustained phase and ends with the disk phase reporting 1.
  EXPECT_EQ(run.reports.front().phase, core::BenchPhase::sustained);
  EXPECT_EQ(run.reports.back().phase, core::BenchPhase::diskExpanded);
  EXPECT_EQ(run.reports.back().within, 1);
}

class ExpandedSuiteGpuTest : public gpu::testing::GpuTest {};

TEST_F(ExpandedSuiteGpuTest, ReducedSuiteRunsEndToEnd) {
  SuiteRun run = runReduced();
  expectMeasuredCpuHalf(run);
  const ExpandedResults& r = run.results;
  const SustainedResults& s = r.sustained;
  // value_or(0) makes an absent figure fail the comparison instead of slipping through.
  EXPECT_GT(s.gpuGemmBurstGflops.value_or(0), 0);
  EXPECT_TRUE(s.gpuGemmSustainedGflops && s.gpuGemmDropPercent);
  EXPECT_GT(s.deviceReadBurstGBs.value_or(0), 0);
  EXPECT_TRUE(s.deviceReadSustainedGBs && s.deviceReadDropPercent);
  // With a device present, the load leaves no reason behind.
  EXPECT_FALSE(s.loadUnavailableReason);

  EXPECT_TRUE(r.inference.toleranceOk);
  EXPECT_GT(r.inference.int8Stat.seconds, 0);
  EXPECT_NE(r.inference.int8Stat, placeholderKernelStat());
  // On the fixture's device the label is "unified memory", as in the transfer tests.
  EXPECT_EQ(r.gpuTransfer.label, "unified memory");
  EXPECT_GT(r.gpuTransfer.bandwidthGBs, 0);
  EXPECT_GT(r.gpuTransfer.textureFillGPixs, 0);
  for (const char* key : {"inferenceInt8", "inferenceFp16", "gpuCopy"}) {
    ASSERT_EQ(r.outputHashes.count(key), 1u) << key;
    EXPECT_EQ(r.outputHashes.at(key).size(), 64u) << key;
  }
  // 13 hashes: the ten CPU-side keys plus inferenceInt8, inferenceFp16 and gpuCopy.
  EXPECT_EQ(r.outputHashes.size(), 13u);
  EXPECT_EQ(r.correctness.verifiedCount, 7);
  for (const CorrectnessTestResult& t : r.correctness.tests)
    EXPECT_EQ(t.status, "verified") << t.name << ": " << t.note;
}

// Skipped in a normal run; the body runs only in the process started by ReasonAndPlaceholders,
// whose loader is given a nonexistent ICD file.
TEST(ExpandedSuiteNoDevice, ChildRunsWithoutAGpu) {
  if (!gpu::testing::isChildTest())
    GTEST_SKIP() << "runs in the process ExpandedSuiteNoDevice.ReasonAndPlaceholders starts";
  int loadReports = 0;
  // Called directly, the load finds no device, sends no progress and returns only its reason.
  SustainedLoadResult load =
      runSustainedLoad(1, [&](const core::BenchProgress&) { ++loadReports; });
  EXPECT_EQ(loadReports, 0);
  EXPECT_EQ(load.reason, "no Vulkan device is available for the sustained load");

  SuiteRun run = runReduced();
  expectMeasuredCpuHalf(run);
  const ExpandedResults& r = run.results;
  EXPECT_EQ(r.sustained.loadUnavailableReason,
            "no Vulkan device is available for the sustained load");
  EXPECT_EQ(r.kernelStats.at("gpuFp32"), placeholderKernelStat());
  EXPECT_EQ(r.inference.int8Stat, placeholderKernelStat());
  EXPECT_EQ(r.gpuTransfer.label, "unavailable");
  // Only the ten CPU-side hashes remain.
  EXPECT_EQ(r.outputHashes.size(), 10u) << "no inference or copy hashes";

  // The memory and CPU pack rows are checked; the five others cannot run.
  const CorrectnessResults& c = r.correctness;
  EXPECT_EQ(c.verifiedCount, 2);
  EXPECT_EQ(c.unavailableCount, 5);
  // Row 2 is the inference row and names the missing pipelines; rows 3 to 6 share the
  // missing-device method and note.
  EXPECT_EQ(c.tests[2].method, "no Vulkan inference pipelines");
  for (size_t i = 3; i < c.tests.size(); ++i) {
    EXPECT_EQ(c.tests[i].method, "no Vulkan device");
    EXPECT_EQ(c.tests[i].note, "no Vulkan device or command queue was available");
  }
  // The correctness phase closes with no report of 1 without a device.
  std::vector<double> correctness;
  for (const core::BenchProgress& p : run.reports)
    if (p.phase == core::BenchPhase::correctness) correctness.push_back(p.within);
  // Exactly one correctness report arrives, at 0.
  EXPECT_EQ(correctness, (std::vector<double>{0}));
}

TEST(ExpandedSuiteNoDevice, ReasonAndPlaceholders) {
  if (gpu::testing::isChildTest()) GTEST_SKIP();
  EXPECT_EQ(gpu::testing::runSelfWith("ExpandedSuiteNoDevice.ChildRunsWithoutAGpu",
                                      "VK_ICD_FILENAMES", "/nonexistent/icd.json"),
            0);
}

}  // namespace
}  // namespace ostvale::extended
