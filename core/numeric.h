#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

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

// Sorts ascending with every NaN after every number. A plain `<` is no strict
// weak order once a NaN is in the list, and std::sort may then read past the
// end; a NaN pass rate from a broken clock must not crash a run.
inline void sortNumbers(std::vector<double>& values) {
  std::sort(values.begin(), values.end(), [](double a, double b) {
    if (std::isnan(a)) return false;
    return std::isnan(b) || a < b;
  });
}

// `x` rounded to `decimals` places, halves away from zero.
inline double roundTo(double x, int decimals) {
  double scale = std::pow(10.0, decimals);
  return std::round(x * scale) / scale;
}

}  // namespace ostvale::core
