#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/numeric.h"
#include "extended/hashing.h"
#include "extended/inference.h"
#include "tests/extended/gpu_test_support.h"
#include "tests/gpu/gpu_fixture.h"

namespace ostvale::extended {
namespace {

// The CPU's products for `seed`, worked out here from the generator alone:
// the bytes the INT8 and FP16 kernels must write.
std::pair<std::string, std::string> referenceBytes(uint64_t seed) {
  const float table[] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};
  std::vector<int32_t> a(4096), b(4096);
  std::vector<float> af(4096), bf(4096);
  core::Xorshift64 g{seed ^ kInferenceSeedMask};
  for (int i = 0; i < 4096; ++i) {
    a[i] = int32_t(g.next() % 17) - 8;
    b[i] = int32_t(g.next() % 17) - 8;
    af[i] = table[g.next() % 5];
    bf[i] = table[g.next() % 5];
  }
  std::vector<int32_t> ints(4096);
  std::vector<float> floats(4096);
  for (int r = 0; r < 64; ++r) {
    for (int c = 0; c < 64; ++c) {
      for (int k = 0; k < 64; ++k) {
        ints[r * 64 + c] += a[r * 64 + k] * b[k * 64 + c];
        floats[r * 64 + c] += af[r * 64 + k] * bf[k * 64 + c];
      }
    }
  }
  return {std::string(reinterpret_cast<const char*>(ints.data()), 16384),
          std::string(reinterpret_cast<const char*>(floats.data()), 16384)};
}

class InferenceGpuTest : public gpu::testing::GpuTest {};

// Both kernels reproduce the CPU products exactly, and each hash is the
// SHA-256 of those bytes followed by the seed's hexadecimal text.
TEST_F(InferenceGpuTest, HashesAreTheReferenceBytesFollowedByTheSeed) {
  InferenceConfig config;
  config.window = 0.02;
  std::vector<std::string> hashes;
  for (uint64_t seed : {uint64_t{1}, uint64_t{0xfeedface12345678}}) {
    SCOPED_TRACE(seed);
    std::optional<InferenceResults> r = runInference(seed, nullptr, config).results;
    ASSERT_TRUE(r);
    EXPECT_EQ(r->int8Mae, 0);
    EXPECT_EQ(r->fp16Mae, 0);
    EXPECT_TRUE(r->toleranceOk);
    auto [ints, floats] = referenceBytes(seed);
    EXPECT_EQ(r->int8Hash, sha256Hex(ints + runSeedHex(seed)));
    EXPECT_EQ(r->fp16Hash, sha256Hex(floats + runSeedHex(seed)));
    for (const KernelStat* s : {&r->int8Stat, &r->fp16Stat}) {
      EXPECT_GT(s->median, 0);
      EXPECT_GE(s->seconds, 3 * 0.02);
    }
    EXPECT_DOUBLE_EQ(r->int8Gops, r->int8Stat.median / 1e9);
    EXPECT_DOUBLE_EQ(r->fp16Gops, r->fp16Stat.median / 1e9);
    hashes.push_back(r->int8Hash);
  }
  EXPECT_NE(hashes[0], hashes[1]);
}

// A device that does not answer in time gives no figures at all; the
// check made before the timed dispatches keeps its errors.
TEST_F(InferenceGpuTest, ATimedOutDispatchGivesNoFiguresButKeepsTheCheck) {
  InferenceConfig config;
  config.window = 0.02;
  config.waitSeconds = 0.01;
  StalledDevice stalled(*device_);
  InferenceOutcome outcome = runInference(1, nullptr, config);
  EXPECT_FALSE(outcome.results);
  EXPECT_TRUE(outcome.errors);
}

}  // namespace
}  // namespace ostvale::extended
