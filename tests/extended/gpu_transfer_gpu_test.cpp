#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "extended/gpu_transfer.h"
#include "extended/hashing.h"
#include "tests/extended/gpu_test_support.h"
#include "tests/gpu/gpu_fixture.h"

namespace ostvale::extended {
namespace {

constexpr uint64_t kCopyBytes = 1 << 20;

// A clock that moves a tenth of a second each time it is read, so every pass
// does the same number of units, however fast the machine is.
GPUTransferConfig steppedConfig(double window) {
  GPUTransferConfig config;
  config.copyBytes = kCopyBytes;
  config.fillSize = 256;
  config.window = window;
  config.clock = [t = 0.0]() mutable { return t += 0.1; };
  return config;
}

// The copy hash for `copies` timed copies: the first 4 KiB of the seeded
// host data once per copy.
std::string expectedCopyHash(uint64_t seed, int copies) {
  std::vector<uint64_t> words(kCopyHashBytes / 8);
  transferWords(seed, words.data(), words.size());
  Sha256Stream stream;
  for (int i = 0; i < copies; ++i) stream.append(words.data(), kCopyHashBytes);
  return foldHash({runSeedHex(seed), stream.digest()});
}

class GPUTransferGpuTest : public gpu::testing::GpuTest {};

// The copy hash takes the seeded bytes once per copy, so it changes with the
// number of copies; the figures are the medians of the passes' rates.
TEST_F(GPUTransferGpuTest, CopyHashFollowsTheCopiesAndFiguresTheirMedians) {
  std::vector<std::string> hashes;
  for (double window : {0.25, 0.35}) {
    SCOPED_TRACE(window);
    std::optional<GPUTransferResults> r = runGPUExtended(1, nullptr, steppedConfig(window));
    ASSERT_TRUE(r);
    // Units per pass = rate × pass time / bytes per unit.
    const double passSeconds = r->transferStat.seconds / 3;
    const int copies = 3 * int(std::lround(r->transferStat.median * passSeconds / kCopyBytes));
    EXPECT_GT(copies, 0);
    EXPECT_EQ(r->copyHash, expectedCopyHash(1, copies));
    EXPECT_DOUBLE_EQ(r->bandwidthGBs, r->transferStat.median / 1e9);
    EXPECT_DOUBLE_EQ(r->textureFillGPixs, r->fillStat.median / 1e9);
    EXPECT_GT(r->fillStat.median, 0);
    EXPECT_EQ(r->label, "unified memory");
    EXPECT_TRUE(r->unifiedMemory);
    hashes.push_back(r->copyHash);
  }
  EXPECT_NE(hashes[0], hashes[1]);
}

// On the real clock both rates are measured; a device that does not answer
// in time gives no result at all.
TEST_F(GPUTransferGpuTest, RealClockMeasuresAndATimeOutGivesNothing) {
  GPUTransferConfig config;
  config.copyBytes = kCopyBytes;
  config.fillSize = 256;
  config.window = 0.02;
  std::optional<GPUTransferResults> r = runGPUExtended(9, nullptr, config);
  ASSERT_TRUE(r);
  EXPECT_GT(r->bandwidthGBs, 0);
  EXPECT_GT(r->textureFillGPixs, 0);
  EXPECT_FALSE(r->transferStat.seconds < 0.06);
  config.waitSeconds = 0.01;
  StalledDevice stalled(*device_);
  EXPECT_FALSE(runGPUExtended(9, nullptr, config));
}

}  // namespace
}  // namespace ostvale::extended
