/*
 * Checks modelEstimates. A bandwidth that is not positive gives no estimates. At 100 GB/s it gives
 * four fixed models, each with tokens per second equal to 70 % of the bandwidth divided by the
 * model's size in GB.
 */
#include "core/model_estimates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ostvale::core {
namespace {

TEST(ModelEstimates, NothingWithoutPositiveBandwidth) {
  // -0.0 compares equal to 0 and NaN fails every comparison, so both must be rejected just as zero
  // is.
  for (double bandwidth : {0.0, -0.0, -5.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_TRUE(modelEstimates(bandwidth).empty()) << bandwidth;
  }
}

TEST(ModelEstimates, SeventyPercentOfBandwidthOverEachModelSize) {
  auto estimates = modelEstimates(100);
  ASSERT_EQ(estimates.size(), 4u);
  const struct {
    const char* name;
    double sizeGB;
  } expected[] = {{"8B, 4-bit", 4.4}, {"8B, fp16", 16}, {"32B, 4-bit", 17.6}, {"70B, 4-bit", 38.5}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(estimates[i].name, expected[i].name);
    EXPECT_DOUBLE_EQ(estimates[i].sizeGB, expected[i].sizeGB);
    // For example, the 4.4 GB model at 100 GB/s gives 70 / 4.4 ≈ 15.9 tokens per second.
    EXPECT_DOUBLE_EQ(estimates[i].tokensPerSecond, 70 / expected[i].sizeGB);
  }
}

}  // namespace
}  // namespace ostvale::core
