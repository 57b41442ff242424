/*
 * Checks the fixed values the placeholder records hold when a test is not measured, so a
 * placeholder can be told apart from a real result. Each placeholder KernelStat is {1, 0, 5.1,
 * false}. Rates and counts are 1, hashes are empty and the GPU transfer label reads "unavailable".
 * The whole expanded section is built from these same pieces, with empty maps and lists and no
 * sustained GPU figures.
 */
#include "extended/expanded_placeholders.h"

#include <gtest/gtest.h>

namespace ostvale::extended {
namespace {

TEST(Placeholders, CarryTheNotMeasuredShape) {
  // Median 1, spread 0, 5.1 seconds, not flagged: every placeholder statistic below must equal
  // this value exactly.
  const KernelStat stat{1, 0, 5.1, false};

  InferenceResults inference = placeholderInference();
  EXPECT_EQ(inference.int8Gops, 1);
  EXPECT_EQ(inference.fp16Gops, 1);
  EXPECT_FALSE(inference.toleranceOk);
  EXPECT_EQ(inference.int8Stat, stat);
  EXPECT_EQ(inference.fp16Stat, stat);
  EXPECT_TRUE(inference.int8Hash.empty() && inference.fp16Hash.empty());

  GPUTransferResults transfer = placeholderGPUTransfer();
  EXPECT_EQ(transfer.label, "unavailable");
  EXPECT_TRUE(transfer.unifiedMemory);
  EXPECT_EQ(transfer.transferStat, stat);
  EXPECT_EQ(transfer.fillStat, stat);

  DiskExtendedResults disk = placeholderDiskExtended();
  // The placeholder disk curve has exactly one point rather than none, so index 0 is read only
  // after this assertion.
  ASSERT_EQ(disk.curve.size(), 1u);
  EXPECT_EQ(disk.curve[0].second, 1);
  EXPECT_EQ(disk.curve[0].MBs, 1.0);
  EXPECT_FALSE(disk.unbuffered);
  EXPECT_EQ(disk.randomStat, stat);
  EXPECT_EQ(disk.sequentialStat, stat);
  EXPECT_EQ(disk.sequentialWriteMBs, 1);
}

TEST(Placeholders, WholeSectionClaimsNoMeasurement) {
  ExpandedResults r = placeholderExpandedResults();
  EXPECT_TRUE(r.kernelStats.empty());
  EXPECT_TRUE(r.outputHashes.empty());
  EXPECT_TRUE(r.spreadFlags.empty());
  EXPECT_TRUE(r.cacheLatency.points.empty());
  EXPECT_TRUE(r.fpsScenes.empty());
  EXPECT_FALSE(r.sustained.gpuGemmBurstGflops || r.sustained.deviceReadBurstGBs);
  EXPECT_EQ(r.gpuTransfer.label, "unavailable");
  EXPECT_EQ(r.memory.readStat.seconds, 5.1);
  EXPECT_EQ(r.cpuPack.shaStat.seconds, 5.1);
  EXPECT_FALSE(r.cpuPack.outputsVerified);
}

}  // namespace
}  // namespace ostvale::extended
