#include "extended/half_float.h"

#include <cmath>

namespace ostvale::extended {

uint16_t halfBits(double value) {
  const uint16_t sign = std::signbit(value) ? 0x8000 : 0;
  if (std::isnan(value)) return sign | 0x7e00;
  double a = std::fabs(value);
  // Halfway between the largest half (65504) and 65536 rounds up, to infinity.
  if (a >= 65520.0) return sign | 0x7c00;
  if (a < 0x1p-14) {
    // Subnormal: a multiple of 2^-24. Rounding up to 1024 units gives the
    // smallest normal, whose bits follow on from the subnormals'.
    return sign | static_cast<uint16_t>(std::nearbyint(a * 0x1p24));
  }
  int exponent = 0;
  double fraction = std::frexp(a, &exponent);  // a = fraction × 2^exponent, fraction in [0.5, 1)
  // 11 significant bits: the mantissa in units of 2^(exponent - 11). The
  // default rounding mode rounds ties to even; a carry into bit 11 moves to
  // the next exponent through the addition below.
  auto units = static_cast<uint32_t>(std::nearbyint(std::ldexp(fraction, 11)));
  uint32_t biased = static_cast<uint32_t>(exponent - 1 + 15);
  uint32_t bits = (biased << 10) + (units - 1024);
  return sign | static_cast<uint16_t>(bits);
}

double halfValue(uint16_t bits) {
  const double sign = (bits & 0x8000) ? -1.0 : 1.0;
  const int exponent = (bits >> 10) & 0x1f;
  const int mantissa = bits & 0x3ff;
  if (exponent == 0) return sign * std::ldexp(mantissa, -24);
  if (exponent == 31) return mantissa ? std::nan("") : sign * INFINITY;
  return sign * std::ldexp(1024 + mantissa, exponent - 25);
}

}  // namespace ostvale::extended
