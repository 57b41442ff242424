/*
 * Produces the seeded inputs of the LLM checks and their CPU reference results with no GPU work.
 * Every generator start derives from llmSeedState, so a given seed text yields the same data each
 * time.
 */
#include "llm/llm_check_data.h"

#include <charconv>
#include <cmath>

#include "core/format.h"
#include "llm/llm_diagnostics.h"

namespace ostvale::llm {

std::vector<uint8_t> llmDrawHalfPatterns(core::Xorshift64& generator, size_t count) {
  std::vector<uint8_t> patterns(count);
  // Each element is an index 0 to 4 into llmHalfPatterns, one generator step apiece.
  for (uint8_t& pattern : patterns) pattern = static_cast<uint8_t>(generator.next() % 5);
  return patterns;
}

uint64_t llmGemmDataState(int64_t m) {
  // The product wraps in 64 bits, and m 0 leaves the unseeded state unchanged.
  return llmSeedState(std::nullopt) ^ (0x9e3779b97f4a7c15ull * static_cast<uint64_t>(m));
}

LlmInt8Data llmInt8CheckData(const std::optional<std::string>& seed) {
  core::Xorshift64 generator{llmSeedState(seed) ^ 0x1a2b3c4d5e6f7081ull};
  LlmInt8Data data{std::vector<int8_t>(4096), std::vector<int8_t>(4096)};
  for (size_t i = 0; i < 4096; ++i) {
    // (next % 17) - 8 spans -8 to 8; two draws per i keep A and B interleaved.
    data.a[i] = static_cast<int8_t>(static_cast<int>(generator.next() % 17) - 8);
    data.b[i] = static_cast<int8_t>(static_cast<int>(generator.next() % 17) - 8);
  }
  return data;
}

std::vector<int32_t> llmInt8Reference(const std::vector<int8_t>& a, const std::vector<int8_t>& b,
                                      uint32_t n) {
  std::vector<int32_t> c(size_t{n} * n);
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = 0; j < n; ++j) {
      int32_t sum = 0;
      // With entries in -8..8 each product is at most 64 in magnitude, so for n 64 a sum stays
      // within 4096.
      for (uint32_t k = 0; k < n; ++k) sum += int32_t{a[i * n + k]} * int32_t{b[k * n + j]};
      c[size_t{i} * n + j] = sum;
    }
  }
  return c;
}

std::string llmF16CheckNote(double maxAbsError) {
  return core::formatC("seeded 64x64x64 GEMM vs CPU reference, max abs err %.2e", maxAbsError);
}

std::string llmFloatText(float value) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value);
  std::string text(buffer, error == std::errc{} ? end : buffer);
  if (!std::isfinite(value) || text.find('.') != std::string::npos) return text;
  size_t exponent = text.find('e');
  // For 512, to_chars gives "512", which becomes "512.0"; "1e+20" becomes "1.0e+20"; inf and nan
  // pass unchanged.
  if (exponent == std::string::npos) return text + ".0";
  return text.insert(exponent, ".0");
}

}  // namespace ostvale::llm
