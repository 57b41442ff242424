/*
 * Pins the seeded test data of the LLM checks: the raw Xorshift64 stream, the half-precision
 * patterns drawn from it, the INT8 matrices with their CPU product, and the texts that report a
 * check. Every expected value is fixed, so any change to the seeding, the draw order or the
 * formatting shows up here.
 */
#include "llm/llm_check_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "llm/llm_diagnostics.h"

namespace ostvale::llm {
namespace {

// The first three states from the absent seed; the pattern draws below reuse these same states,
// each taken mod 5 as an index into llmHalfPatterns.
TEST(LlmCheckData, HalfElementsFollowTheXorshiftStream) {
  core::Xorshift64 generator{llmSeedState(std::nullopt)};
  EXPECT_EQ(generator.next(), 0x9b4dbf521e8d239full);
  EXPECT_EQ(generator.next(), 0x4a0bc86cc1bb3e18ull);
  EXPECT_EQ(generator.next(), 0x8a967e928dfcce64ull);

  // The same states mod 5: -0.5, 0.5, 0.5, 0, 0.5.
  core::Xorshift64 again{llmSeedState(std::nullopt)};
  EXPECT_EQ(llmDrawHalfPatterns(again, 5), (std::vector<uint8_t>{0, 4, 4, 2, 4}));
  core::Xorshift64 seeded{llmSeedState("abc")};
  EXPECT_EQ(llmDrawHalfPatterns(seeded, 6), (std::vector<uint8_t>{3, 1, 1, 4, 1, 0}));
  EXPECT_EQ(llmHalfPatterns[0].bits, 0xB800);
  EXPECT_EQ(llmHalfPatterns[4].value, 0.5f);

  EXPECT_EQ(llmGemmDataState(4096), 0x1ee4cd04050c1b49ull);
}

// Both matrices are 64 x 64 and drawn alternately from one stream, so neither matrix is a run of
// consecutive draws.
TEST(LlmCheckData, Int8MatricesAndTheirReference) {
  LlmInt8Data data = llmInt8CheckData(std::nullopt);
  ASSERT_EQ(data.a.size(), 4096u);
  ASSERT_EQ(data.b.size(), 4096u);
  // A and B interleave on one stream.
  EXPECT_EQ(std::vector<int8_t>(data.a.begin(), data.a.begin() + 6),
            (std::vector<int8_t>{6, 5, -2, -3, 6, 1}));
  EXPECT_EQ(std::vector<int8_t>(data.b.begin(), data.b.begin() + 6),
            (std::vector<int8_t>{-5, -3, -7, -5, 6, 8}));
  std::vector<int32_t> c = llmInt8Reference(data.a, data.b, 64);
  EXPECT_EQ(c[0], -34);
  EXPECT_EQ(c[63], -282);
  EXPECT_EQ(c[63 * 64 + 63], -34);
  // The same seed always gives the same data, and a different seed changes it.
  EXPECT_EQ(llmInt8CheckData(std::nullopt).a, data.a);
  EXPECT_NE(llmInt8CheckData("abc").a, data.a);
}

TEST(LlmCheckData, NotesAndFloatTexts) {
  EXPECT_EQ(llmF16CheckNote(0), "seeded 64x64x64 GEMM vs CPU reference, max abs err 0.00e+00");
  EXPECT_EQ(llmF16CheckNote(0.0011), "seeded 64x64x64 GEMM vs CPU reference, max abs err 1.10e-03");
  const struct {
    float value;
    const char* text;
  } floats[] = {{511, "511.0"}, {512, "512.0"}, {0.1f, "0.1"}, {-2.5f, "-2.5"}, {1e30f, "1.0e+30"}};
  for (const auto& f : floats) EXPECT_EQ(llmFloatText(f.value), f.text);
}

}  // namespace
}  // namespace ostvale::llm
