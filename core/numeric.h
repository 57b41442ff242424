#pragma once

#include <cmath>
#include <cstdint>

namespace ostvale::core {

// The 64-bit xorshift generator (13 left, 7 right, 17 left) that seeds every
// test's data. A zero state stays zero; callers start from a non-zero value.
struct Xorshift64 {
  uint64_t state;

  uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

// `x` rounded to `decimals` places, halves away from zero.
inline double roundTo(double x, int decimals) {
  double scale = std::pow(10.0, decimals);
  return std::round(x * scale) / scale;
}

}  // namespace ostvale::core
