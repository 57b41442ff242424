/*
 * Covers the CPU side of the correctness suite: the half-precision conversion and the reference
 * values the kernels are compared with. It also covers the builders that turn read-back kernel
 * outputs, or the inference proxy's errors, into verified, failed or unavailable rows. Finally, it
 * covers finishCorrectness, which counts rows by status and writes the seed in hex. Across the row
 * builders, a NaN fails the row and leaves it with no error figure.
 */
#include "extended/correctness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "extended/half_float.h"

namespace ostvale::extended {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(HalfFloat, RoundsToNearestEven) {
  struct Case {
    double value;
    uint16_t bits;
  };
  const Case cases[] = {
      {1.0, 0x3c00},     {-2.0, 0xc000},          {1.0001, 0x3c00},  // the nearest half is 1
      {0.0001, 0x068e},                                              // 1678 × 2^-24
      {65504.0, 0x7bff}, {65520.0, 0x7c00},    // halfway to 65536 rounds to infinity
      {0x1p-24, 0x0001}, {0x1.8p-24, 0x0002},  // ties to even
      {0x1p-25, 0x0000}, {1.0 + 0x1p-11, 0x3c00}, {1.0 + 0x3p-11, 0x3c02},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(halfBits(c.value), c.bits) << c.value;
    // Converting back and rounding again must give the same bits, so each half value survives the
    // round trip exactly.
    EXPECT_EQ(halfBits(halfValue(c.bits)), c.bits) << c.value;
  }
  // A NaN stays a NaN through the round trip.
  EXPECT_TRUE(std::isnan(halfValue(halfBits(NAN))));
}

// The references reproduce the kernels' arithmetic: the half loop leaves
// every accumulator where it started, and the matrix row adds 839 × 2^-23
// exactly. A fused and a split multiply-add differ, but far within the row's
// tolerance.
TEST(CorrectnessReferences, ValuesOfTheKernels) {
  EXPECT_EQ(fmaHalfLoopReference(64), 4.0);
  EXPECT_EQ(mmaLoopReference(64), 0.204833984375);
  float fused = fmaLoopReference(64, false);
  float split = fmaLoopReference(64, true);
  EXPECT_NE(fused, split);
  EXPECT_LT(std::fabs(fused - split) / fused, 1e-5);
  // The seed is taken modulo 2^32: word 0 is 5, and word 2 is 5 plus twice the stride, wrapped to
  // 32 bits.
  std::vector<uint32_t> words = copyCheckWords(0x1'0000'0005);
  EXPECT_EQ(words[0], 5u);
  EXPECT_EQ(words[2], uint32_t(5 + 2 * 2654435761ull));
}

// Outputs of a kernel that does what its reference does, with one lane
// changed.
std::vector<float> fmaOutputs(float base, uint32_t lane, float value) {
  // 256 lanes all set to base, then one lane overwritten.
  std::vector<float> out(256, base);
  out[lane] = value;
  return out;
}

TEST(CorrectnessRows, ArithmeticRowsFromTheirOutputs) {
  // The split variant, matching the true flag passed to fp32Row below.
  const float fp32 = fmaLoopReference(64, true);
  struct Case {
    const char* name;
    CorrectnessTestResult row;
    const char* status;
    std::optional<double> error;  // NaN: any positive error
    const char* note;
  };
  // A NaN in lane 1 still verifies, so fp32Row checks only some lanes, and lanes 0, 8 and 248 are
  // among them. For FP16, (4.015625 − 4) / 4 = 0.00390625 verifies while (4.0234375 − 4) / 4 =
  // 0.005859375 fails, so the error figure is relative and the tolerance lies between the two.
  const Case cases[] = {
      {"fp32 exact", fp32Row(fmaOutputs(fp32, 0, fp32).data(), true), "verified", 0.0,
       "max relative error 0.00e+00"},
      {"fp32 off by 1%", fp32Row(fmaOutputs(fp32, 8, fp32 * 1.01f).data(), true), "failed", NAN,
       "FP32 FMA kernel output did not match the CPU reference"},
      {"fp32 NaN", fp32Row(fmaOutputs(fp32, 248, kNaN).data(), true), "failed", std::nullopt,
       "FP32 FMA kernel output did not match the CPU reference"},
      {"fp32 NaN outside the checked lanes", fp32Row(fmaOutputs(fp32, 1, kNaN).data(), true),
       "verified", 0.0, "max relative error 0.00e+00"},
      {"fp16 4.015625", fp16Row(fmaOutputs(4.0f, 0, 4.015625f).data()), "verified", 0.00390625,
       "max relative error 3.91e-03"},
      {"fp16 4.0234375", fp16Row(fmaOutputs(4.0f, 0, 4.0234375f).data()), "failed", 0.005859375,
       "FP16 FMA kernel output did not match the CPU reference"},
      {"matmul exact", matmulRow(fmaOutputs(0.204833984375f, 0, 0.204833984375f).data()),
       "verified", 0.0, "max relative error 0.00e+00"},
      {"matmul NaN", matmulRow(fmaOutputs(0.204833984375f, 63, kNaN).data()), "failed",
       std::nullopt, "8x8x8 matrix multiply output did not match the CPU reference"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.row.status, c.status);
    EXPECT_EQ(c.row.note, c.note);
    ASSERT_EQ(c.row.maxAbsError.has_value(), c.error.has_value());
    if (!c.error) continue;
    // The 1% case should be near 0.01 relative, well above this 1e-4 floor.
    if (std::isnan(*c.error)) {
      EXPECT_GT(*c.row.maxAbsError, 1e-4);
    } else {
      EXPECT_DOUBLE_EQ(*c.row.maxAbsError, *c.error);
    }
  }
}

TEST(CorrectnessRows, CopyRowComparesEveryByte) {
  std::vector<uint32_t> words = copyCheckWords(3);
  std::vector<uint32_t> out = words;
  CorrectnessTestResult same = copyRow(words, out.data());
  EXPECT_EQ(same.status, "verified");
  EXPECT_EQ(same.note, "the copy kernel reproduced the seeded buffer exactly");
  // Flipping a single bit at byte 16383 is enough to fail the row, and a mismatch in a copy gives
  // no error figure.
  reinterpret_cast<unsigned char*>(out.data())[16383] ^= 1;
  CorrectnessTestResult changed = copyRow(words, out.data());
  EXPECT_EQ(changed.status, "failed");
  EXPECT_EQ(changed.note, "the copy kernel output did not match the seeded buffer");
  EXPECT_FALSE(changed.maxAbsError);
}

TEST(CorrectnessRows, InferenceRowFromTheProxysErrors) {
  InferenceResults good;
  good.int8Mae = 0.0005;
  good.fp16Mae = 0.01;
  good.toleranceOk = true;
  InferenceResults nan = good;
  nan.fp16Mae = NAN;
  nan.toleranceOk = false;
  InferenceResults over = good;
  over.fp16Mae = 0.03;
  over.toleranceOk = false;

  // Here the error figure equals the FP16 MAE: 0.01 when it passes and 0.03 when it fails.
  CorrectnessTestResult verified = inferenceRow(good);
  EXPECT_EQ(verified.status, "verified");
  EXPECT_EQ(verified.maxAbsError, 0.01);
  EXPECT_EQ(verified.note, "INT8 MAE 0.000500, FP16 MAE 0.010000 (tolerance 0.001 / 0.02)");
  EXPECT_EQ(verified.method,
            "64x64 seeded INT8 and FP16 GEMM, mean absolute error against CPU reference");
  EXPECT_EQ(inferenceRow(over).status, "failed");
  EXPECT_EQ(inferenceRow(over).maxAbsError, 0.03);
  CorrectnessTestResult notANumber = inferenceRow(nan);
  EXPECT_EQ(notANumber.status, "failed");
  EXPECT_FALSE(notANumber.maxAbsError) << "a NaN is no error figure";
  // Without inference results the row is unavailable rather than failed.
  CorrectnessTestResult none = inferenceRow(std::nullopt);
  EXPECT_EQ(none.status, "unavailable");
  EXPECT_EQ(none.method, "no Vulkan inference pipelines");
  EXPECT_EQ(none.note, "the inference proxy could not run on this device");
}

TEST(CorrectnessRows, MemoryAndCpuPackRows) {
  CorrectnessTestResult memory = memoryRow(1);
  EXPECT_EQ(memory.status, "verified");
  EXPECT_EQ(memory.method, "seeded 4 MiB buffer, checksum replay and memcpy byte compare");
  CPUPackResults pack;
  pack.verificationNote = "how the pack checked itself";
  pack.outputsVerified = false;
  // A failed pack row takes the pack's own verificationNote as its method and points to the
  // terminal log.
  CorrectnessTestResult failed = cpuPackRow(pack);
  EXPECT_EQ(failed.status, "failed");
  EXPECT_EQ(failed.method, "how the pack checked itself");
  EXPECT_EQ(failed.note, "a CPU pack output check failed; see the terminal log");
  pack.outputsVerified = true;
  EXPECT_EQ(cpuPackRow(pack).status, "verified");
}

TEST(FinishCorrectness, CountsEachStatusAndWritesTheSeedInHex) {
  std::vector<CorrectnessTestResult> rows;
  // Status matching is case-sensitive: "Verified" is kept in tests but counted in none of the
  // three totals.
  for (const char* status : {"verified", "failed", "unavailable", "verified", "Verified"})
    rows.push_back(CorrectnessTestResult{"row", status, "", std::nullopt, ""});
  // 255 is written as "ff".
  CorrectnessResults r = finishCorrectness(255, rows);
  EXPECT_EQ(r.seed, "ff");
  EXPECT_EQ(r.verifiedCount, 2);
  EXPECT_EQ(r.failedCount, 1);
  EXPECT_EQ(r.unavailableCount, 1);
  EXPECT_EQ(r.tests.size(), 5u);
  EXPECT_EQ(r.method,
            "seeded inputs, kernel output read back and compared with an independent CPU "
            "reference");
}

}  // namespace
}  // namespace ostvale::extended
