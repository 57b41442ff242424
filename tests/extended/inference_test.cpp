#include "extended/inference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace ostvale::extended {
namespace {

struct Outputs {
  std::vector<int32_t> int8;
  std::vector<float> fp16;
};

// The products a correct device writes, summed the way the kernels do.
Outputs exactOutputs(const InferenceData& d) {
  Outputs o{std::vector<int32_t>(kInferenceElements), std::vector<float>(kInferenceElements)};
  const size_t n = kInferenceSize;
  for (size_t r = 0; r < n; ++r) {
    for (size_t c = 0; c < n; ++c) {
      for (size_t k = 0; k < n; ++k) {
        o.int8[r * n + c] += int32_t{d.a8[r * n + k]} * d.b8[k * n + c];
        o.fp16[r * n + c] += d.af[r * n + k] * d.bf[k * n + c];
      }
    }
  }
  return o;
}

TEST(InferenceData, ValuesComeFromTheirTablesAndTheHalvesMatchTheFloats) {
  InferenceData d = inferenceData(1);
  ASSERT_EQ(d.a8.size(), kInferenceElements);
  for (const auto* v : {&d.a8, &d.b8}) {
    EXPECT_EQ(*std::min_element(v->begin(), v->end()), -8);
    EXPECT_EQ(*std::max_element(v->begin(), v->end()), 8);
  }
  const uint16_t halfOf[] = {0xbc00, 0xb800, 0x0000, 0x3800, 0x3c00};  // -1 … 1
  const float table[] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};
  for (size_t i = 0; i < kInferenceElements; ++i) {
    auto at = std::find(std::begin(table), std::end(table), d.af[i]);
    ASSERT_NE(at, std::end(table)) << d.af[i];
    EXPECT_EQ(d.ah[i], halfOf[at - std::begin(table)]);
  }
  EXPECT_NE(inferenceData(2).a8, d.a8) << "another seed, other data";
}

// The uploaded hashes depend on the build's data mask: seed 1 starts the
// generator from 1 XOR 0x6f7374696e663136, worked out apart from the program.
TEST(InferenceData, SeedOneStartsFromTheBuildsMask) {
  InferenceData d = inferenceData(1);
  EXPECT_EQ(std::vector<int8_t>(d.a8.begin(), d.a8.begin() + 8),
            (std::vector<int8_t>{-1, 5, 1, -4, -7, -2, 5, 2}));
  EXPECT_EQ(std::vector<int8_t>(d.b8.begin(), d.b8.begin() + 8),
            (std::vector<int8_t>{-1, -6, 1, -6, 0, 3, -5, -6}));
  EXPECT_EQ(std::vector<float>(d.af.begin(), d.af.begin() + 8),
            (std::vector<float>{-1, 0, -0.5, -0.5, -0.5, -0.5, 1, 0.5}));
  EXPECT_EQ(std::vector<float>(d.bf.begin(), d.bf.begin() + 8),
            (std::vector<float>{-1, -1, -0.5, 0, -0.5, -0.5, 0.5, 0}));
}

// Mean absolute errors against the CPU reference and the tolerances (0.001
// for INT8, 0.02 for FP16): exact outputs pass; a half kernel 0.03 off
// everywhere fails while the integer figure stays 0.
TEST(InferenceErrors, MeanAbsoluteErrorsAndTolerances) {
  const InferenceData d = inferenceData(42);
  struct Case {
    const char* name;
    int intOff;  // added to the first `intCount` integer outputs
    int intCount;
    float floatOff;  // added to every float output
    double int8Mae;
    double fp16Mae;
    bool ok;
  };
  const Case cases[] = {
      {"exact", 0, 0, 0.0f, 0, 0, true},
      {"half off by 0.03", 0, 0, 0.03f, 0, 0.03, false},
      {"four integers off by one", 1, 4, 0.0f, 4.0 / 4096, 0, true},
      {"five integers off by one", 1, 5, 0.0f, 5.0 / 4096, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outputs o = exactOutputs(d);
    for (int i = 0; i < c.intCount; ++i) o.int8[i] += c.intOff;
    for (float& f : o.fp16) f += c.floatOff;
    InferenceErrors e = inferenceErrors(d, o.int8.data(), o.fp16.data());
    EXPECT_DOUBLE_EQ(e.int8Mae, c.int8Mae);
    EXPECT_NEAR(e.fp16Mae, c.fp16Mae, 1e-6);
    EXPECT_EQ(e.toleranceOk, c.ok);
  }
}

}  // namespace
}  // namespace ostvale::extended
