#version 460
// The inference proxy's two 64×64 by 64×64 matrix products, one thread per
// output element: signed 8-bit inputs summed in 32-bit integers, and half
// inputs whose products and sum are 32-bit floats.
#extension GL_EXT_shader_explicit_arithmetic_types_int8 : require
#extension GL_EXT_shader_explicit_arithmetic_types_float16 : require
#extension GL_EXT_shader_8bit_storage : require
#extension GL_EXT_shader_16bit_storage : require

#include "grid.glsl"

#ifdef COMPUTE_inferInt8
BUFFER(0, readonly, int8_t, a)
BUFFER(1, readonly, int8_t, b)
BUFFER(2, writeonly, int, outputs)
ARGUMENTS_BEGIN
VALUE(3, uint, n)
ARGUMENTS_END

void main() {
  if (outsideGrid()) return;
  uint gid = threadPositionInGrid().x;
  if (gid >= n * n) return;
  uint row = gid / n;
  uint col = gid % n;
  int sum = 0;
  for (uint k = 0u; k < n; ++k) sum += int(a[row * n + k]) * int(b[k * n + col]);
  outputs[gid] = sum;
}
#endif

#ifdef COMPUTE_inferHalf
BUFFER(0, readonly, float16_t, a)
BUFFER(1, readonly, float16_t, b)
BUFFER(2, writeonly, float, outputs)
ARGUMENTS_BEGIN
VALUE(3, uint, n)
ARGUMENTS_END

void main() {
  if (outsideGrid()) return;
  uint gid = threadPositionInGrid().x;
  if (gid >= n * n) return;
  uint row = gid / n;
  uint col = gid % n;
  float sum = 0.0;
  for (uint k = 0u; k < n; ++k) sum += float(a[row * n + k]) * float(b[k * n + col]);
  outputs[gid] = sum;
}
#endif
