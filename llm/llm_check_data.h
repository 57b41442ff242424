#pragma once

// The test data of the LLM suite and the CPU side of its checks: pure
// functions, so their values can be pinned without a GPU.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/numeric.h"

namespace ostvale::llm {

// The five values of the FP16 data: a half's bit pattern and its value.
struct LlmHalfPattern {
  uint16_t bits;
  float value;
};
inline constexpr std::array<LlmHalfPattern, 5> llmHalfPatterns = {{
    {0xB800, -0.5f},
    {0xB400, -0.25f},
    {0x0000, 0.0f},
    {0x3400, 0.25f},
    {0x3800, 0.5f},
}};

// `count` FP16 elements from the generator, each the pattern at index
// (state after one step) mod 5; returned as pattern indices.
std::vector<uint8_t> llmDrawHalfPatterns(core::Xorshift64& generator, size_t count);

// The generator's start state for the timed GEMM of M = m: the state of an
// absent seed XOR (0x9e3779b97f4a7c15 x m), wrapping.
uint64_t llmGemmDataState(int64_t m);

// The INT8 check's matrices: 64 x 64 each, drawn interleaved (A[i], then
// B[i]) from llmSeedState(seed) XOR 0x1a2b3c4d5e6f7081, values (s mod 17) - 8.
struct LlmInt8Data {
  std::vector<int8_t> a;
  std::vector<int8_t> b;
};
LlmInt8Data llmInt8CheckData(const std::optional<std::string>& seed);

// C = A x B in int32 for n x n matrices, row-major.
std::vector<int32_t> llmInt8Reference(const std::vector<int8_t>& a, const std::vector<int8_t>& b,
                                      uint32_t n);

// The FP16 check's note for its largest absolute error.
std::string llmF16CheckNote(double maxAbsError);

// The shortest decimal text that reads back as the same float, with at
// least one digit after the point ("512.0", "0.1").
std::string llmFloatText(float value);

}  // namespace ostvale::llm
