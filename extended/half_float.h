#pragma once

#include <cstdint>

namespace ostvale::extended {

// IEEE 754 binary16, the GPU's half: the bits of `value` rounded to the
// nearest half, ties to even (overflow to infinity, NaN kept).
uint16_t halfBits(double value);

// The value of half `bits`, exact in a double.
double halfValue(uint16_t bits);

// `value` rounded to half precision.
inline double toHalf(double value) { return halfValue(halfBits(value)); }

}  // namespace ostvale::extended
