#version 460
// The core kernels: the GPU base test times fmaLoop, fmaHalfLoop, mmaLoop and
// copyFloat4; the sustained load uses streamRead; the seeded checks compare
// small dispatches of the first four with CPU references, so every kernel
// computes exactly the arithmetic written here, in this order.
#extension GL_EXT_shader_explicit_arithmetic_types_float16 : require

#include "grid.glsl"

#ifdef COMPUTE_fmaLoop
BUFFER(0, writeonly, float, outputs)
ARGUMENTS_BEGIN
VALUE(1, uint, iterations)
ARGUMENTS_END

// Sixteen single-precision multiply-adds per iteration in four independent
// chains, each the device's own fma(): a device that rounds the product
// before adding (as lavapipe does) is timed doing exactly that.
void main() {
  if (outsideGrid()) return;
  uint gid = threadPositionInGrid().x;
  float a = 1.000001 + float(gid & 7u);
  float b = 0.999999;
  float x0 = 0.5 + float(gid & 3u);
  float x1 = 0.75;
  float x2 = 1.25;
  float x3 = 1.5;
  for (uint i = 0u; i < iterations; ++i) {
    for (int round = 0; round < 4; ++round) {
      x0 = fma(x0, a, b);
      x1 = fma(x1, a, b);
      x2 = fma(x2, a, b);
      x3 = fma(x3, a, b);
    }
  }
  precise float sum = ((x0 + x1) + x2) + x3;
  outputs[gid] = sum;
}
#endif

#ifdef COMPUTE_fmaHalfLoop
BUFFER(0, writeonly, float, outputs)
ARGUMENTS_BEGIN
VALUE(1, uint, iterations)
ARGUMENTS_END

// The same shape in 16-bit floats: every operand and every result of the
// loop is a half, none is widened.
void main() {
  if (outsideGrid()) return;
  uint gid = threadPositionInGrid().x;
  precise float16_t a = float16_t(1.0001) + float16_t(gid & 7u);
  precise float16_t b = float16_t(0.0002);
  precise float16_t x0 = float16_t(0.5) + float16_t(gid & 3u);
  precise float16_t x1 = float16_t(0.75);
  precise float16_t x2 = float16_t(1.25);
  precise float16_t x3 = float16_t(1.5);
  for (uint i = 0u; i < iterations; ++i) {
    for (int round = 0; round < 4; ++round) {
      x0 = fma(x0, a, b);
      x1 = fma(x1, a, b);
      x2 = fma(x2, a, b);
      x3 = fma(x3, a, b);
    }
  }
  precise float16_t sum = ((x0 + x1) + x2) + x3;
  outputs[gid] = float(sum);
}
#endif

#ifdef COMPUTE_mmaLoop
BUFFER(0, writeonly, float, outputs)
ARGUMENTS_BEGIN
VALUE(1, uint, iterations)
ARGUMENTS_END

// One threadgroup of 32 threads stands for one SIMD group doing 8×8×8
// multiply-accumulates with half inputs and float accumulators: thread t
// owns elements 2t and 2t + 1 (row t / 4) of each 8×8 accumulator, as the
// hardware's tiles spread them, and computes them from its row of A and its
// two columns of B. Four independent accumulators per iteration, so a group
// does 4 × 8 × 8 × 8 multiply-adds (4 × 1024 flops) per iteration.
shared float laneSums[32];

void main() {
  uint lane = gl_LocalInvocationID.x;
  uint row = lane / 4u;
  uint col = (lane % 4u) * 2u;
  // Every element of A is 1 and of B is 0.0001. `ramp` is 0 for every
  // iteration count below 2^31, but the compiler cannot know it, so it can
  // neither fold the products nor merge the identical accumulators.
  float ramp = float(iterations >> 31u);
  float16_t rowA[8];
  float16_t colB0[8];
  float16_t colB1[8];
  for (uint k = 0u; k < 8u; ++k) {
    rowA[k] = float16_t(1.0 + ramp * float(row * 8u + k));
    colB0[k] = float16_t(0.0001 + ramp * float(k * 8u + col));
    colB1[k] = float16_t(0.0001 + ramp * float(k * 8u + col + 1u));
  }
  precise float c[4][2];
  for (uint j = 0u; j < 4u; ++j) {
    c[j][0] = ramp * float(j);
    c[j][1] = ramp * float(j);
  }
  for (uint i = 0u; i < iterations; ++i) {
    for (uint j = 0u; j < 4u; ++j) {
      for (uint k = 0u; k < 8u; ++k) {
        c[j][0] = fma(float(rowA[k]), float(colB0[k]), c[j][0]);
        c[j][1] = fma(float(rowA[k]), float(colB1[k]), c[j][1]);
      }
    }
  }
  precise float first = ((c[0][0] + c[1][0]) + c[2][0]) + c[3][0];
  // Every thread's tile elements are part of the result, as on the hardware:
  // thread 0 writes its first element only when all 32 agree (they do for
  // equal operands), else NaN, so no thread's work can be dropped as unused.
  if (lane < 32u) laneSums[lane] = first;
  barrier();
  if (lane == 0u) {
    bool agree = true;
    for (uint t = 1u; t < 32u; ++t) agree = agree && laneSums[t] == first;
    outputs[threadgroupPositionInGrid().x] = agree ? first : uintBitsToFloat(0x7fc00000u);
  }
}
#endif

#ifdef COMPUTE_copyFloat4
LARGE_BUFFER(0, readonly, vec4, 16, inputs)
LARGE_BUFFER(1, writeonly, vec4, 16, outputs)
ARGUMENTS_BEGIN
ARGUMENTS_END

void main() {
  if (outsideGrid()) return;
  uint gid = threadPositionInGrid().x;
  ELEMENT(outputs, gid) = ELEMENT(inputs, gid);
}
#endif

#ifdef COMPUTE_streamRead
LARGE_BUFFER(0, readonly, vec4, 16, inputs)
BUFFER(1, writeonly, vec4, sink)
ARGUMENTS_BEGIN
VALUE(2, uint, count)
ARGUMENTS_END

// A grid of count / 8 threads reads every element once, in strides of the
// grid so that neighbouring threads read neighbouring elements.
void main() {
  if (outsideGrid()) return;
  uint gid = threadPositionInGrid().x;
  uint threads = threadsPerGrid().x;
  vec4 acc = vec4(0.0);
  for (uint s = 0u; s < 8u; ++s) {
    uint i = gid + s * threads;
    if (i < count) acc += ELEMENT(inputs, i);
  }
  if (gid < 1024u) sink[gid] = acc;
}
#endif

#ifdef COMPUTE_kvRead
LARGE_BUFFER(0, readonly, vec4, 16, kv)
BUFFER(1, writeonly, vec4, sink)
ARGUMENTS_BEGIN
VALUE(2, uint, heads)
VALUE(3, uint, depthVecs)
VALUE(4, uint, strideVecs)
VALUE(5, uint, layers)
ARGUMENTS_END

void main() {
  if (outsideGrid()) return;
  uint gid = threadPositionInGrid().x;
  uint head = gid % heads;
  uint chunk = gid / heads;
  uint base = chunk * heads * strideVecs + head * strideVecs;
  vec4 acc = vec4(0.0);
  for (uint l = 0u; l < layers; ++l) {
    for (uint d = 0u; d < depthVecs; ++d) {
      uint i = base + l * heads * strideVecs + d;
      acc += ELEMENT(kv, i);
    }
  }
  if (gid < 1024u) sink[gid] = acc;
}
#endif
