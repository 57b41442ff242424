/*
 * Tests the arithmetic helpers behind the suite: the coefficient of variation, the median pick,
 * the decode and prefill token-rate formulas, and the memory threshold for the 70B figure.
 */
#include "llm/llm_suite.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/numeric.h"
#include "llm/llm_measurements.h"

namespace ostvale::llm {
namespace {

TEST(LlmCvPercent, SampleDeviationOverTheMean) {
  EXPECT_EQ(llmCvPercent({10, 10, 10}), 0.0);
  // The mean is 2 and the sample deviation is sqrt((1 + 0 + 1) / 2) = 1, so 1 / 2 = 50%.
  EXPECT_DOUBLE_EQ(*llmCvPercent({1, 2, 3}), 50.0);
  EXPECT_FALSE(llmCvPercent({0, 0}));  // mean not above 0
  EXPECT_FALSE(llmCvPercent({-1, -2}));
  EXPECT_FALSE(llmCvPercent({5}));  // fewer than two values
  EXPECT_FALSE(llmCvPercent({}));
}

TEST(LlmMedian, TheElementAtHalfTheCount) {
  EXPECT_EQ(llmMedian({0.3, 0.1, 0.2}), 0.2);
  EXPECT_EQ(llmMedian({0.5, 0.1, 0.4, 0.2, 0.3}), 0.3);  // the third smallest
  // The median takes the sorted element at index count / 2, so with two values it picks the larger
  // one.
  EXPECT_EQ(llmMedian({0.4, 0.1}), 0.4);                 // index 1 of two
  EXPECT_EQ(llmMedian({}), 0.0);
}

TEST(LlmModel, TokenRatesFromBandwidthAndGemmRate) {
  // Decode reads 70% of the bandwidth against the model size: 0.7 x 100 / 4.8 = 14.583 and 0.7 x
  // 100 / 42 = 1.667.
  EXPECT_EQ(core::roundTo(llmDecodeTokensPerSecond(100, 4.8), 3), 14.583);
  EXPECT_EQ(core::roundTo(llmDecodeTokensPerSecond(100, 42), 3), 1.667);
  // 640 GFLOP/s / 16 GFLOP per token = 40 tokens per second.
  EXPECT_EQ(core::roundTo(llmPrefillTokensPerSecond(640), 3), 40.0);
}

TEST(LlmModel, The70BFigureNeeds46Point2GigabytesOfMemory) {
  EXPECT_TRUE(llmFits70B("68719476736"));   // 64 GiB, 68.7 GB
  EXPECT_FALSE(llmFits70B("34359738368"));  // 32 GiB, 34.4 GB
  // The threshold is inclusive, and the text must parse whole as a number; a trailing word makes
  // it fail.
  EXPECT_TRUE(llmFits70B("46200000000"));   // exactly the threshold
  EXPECT_FALSE(llmFits70B("46199999999"));
  EXPECT_FALSE(llmFits70B(""));
  EXPECT_FALSE(llmFits70B("lots"));
  EXPECT_FALSE(llmFits70B("68719476736 bytes"));
}

}  // namespace
}  // namespace ostvale::llm
