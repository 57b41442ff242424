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
  // The count is read once: a push constant tested in the loop is read again
  // every iteration on some devices (lavapipe loads it lane by lane).
  uint count = iterations;
  for (uint i = 0u; i < count; ++i) {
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
  uint count = iterations;  // read once, as in fmaLoop
  for (uint i = 0u; i < count; ++i) {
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
BUFFER(2, readonly, float, zeroWord)
ARGUMENTS_BEGIN
VALUE(1, uint, iterations)
ARGUMENTS_END

// One threadgroup of 32 threads stands for one SIMD group doing 8×8×8
// multiply-accumulates with half inputs and float accumulators: thread t
// owns elements 2t and 2t + 1 (row t / 4) of each 8×8 accumulator, as the
// hardware's tiles spread them, and computes each from its row of A and a
// column of B. Four independent accumulators per iteration, so a group does
// 4 × 8 × 8 × 8 multiply-adds (4 × 1024 flops) per iteration. Without matrix
// units that is 64 multiply-adds per thread and iteration, and the kernel is
// written so that a compiler can skip none of them.
shared float laneSums[64];  // both elements of each of the 32 threads

void main() {
  uint lane = gl_LocalInvocationID.x;
  // Every element of A is 1 and of B 0.0001, as halves widened once: the
  // product of two halves is exact in float, so a float multiply-add is the
  // mixed-precision one. A thread's row of A is one value, `a`.
  // `zero` is the word the caller leaves 0 in buffer 2, read from memory so
  // that no compiler can know it. A zero made from the iteration count would
  // not do: a driver may compile the kernel again for a dispatch with the
  // push constants that bound a loop written in as constants (lavapipe
  // does), and every B would then be the same constant. Added to A every
  // iteration, the zero makes every iteration's products new, so none can be
  // computed once before the loop. Scaled by a different index for each
  // element of B a thread holds, it gives each accumulator its own B of the
  // same values, so no two accumulators (nor a tile's two elements) multiply
  // the same pair, and none can stand in for another.
  float zero = zeroWord[0];
  float a = float(float16_t(1.0));
  float b[4][2][8];
  for (uint j = 0u; j < 4u; ++j) {
    for (uint e = 0u; e < 2u; ++e) {
      for (uint k = 0u; k < 8u; ++k)
        b[j][e][k] = float(float16_t(0.0001 + zero * float(j * 16u + e * 8u + k)));
    }
  }
  precise float c[4][2];
  for (uint j = 0u; j < 4u; ++j) {
    c[j][0] = 0.0;
    c[j][1] = 0.0;
  }
  uint count = iterations;  // read once, as in fmaLoop
  for (uint i = 0u; i < count; ++i) {
    a += zero;
    for (uint j = 0u; j < 4u; ++j) {
      for (uint k = 0u; k < 8u; ++k) {
        c[j][0] = fma(a, b[j][0][k], c[j][0]);
        c[j][1] = fma(a, b[j][1][k], c[j][1]);
      }
    }
  }
  precise float first = ((c[0][0] + c[1][0]) + c[2][0]) + c[3][0];
  precise float second = ((c[0][1] + c[1][1]) + c[2][1]) + c[3][1];
  // Every element a thread holds is part of the result, as on the hardware:
  // thread 0 writes its first element only when both elements of all 32
  // threads agree with it (they do for equal operands), else NaN, so no
  // element's work can be dropped as unused.
  if (lane < 32u) {
    laneSums[2u * lane] = first;
    laneSums[2u * lane + 1u] = second;
  }
  barrier();
  if (lane == 0u) {
    bool agree = true;
    for (uint t = 1u; t < 64u; ++t) agree = agree && laneSums[t] == first;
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
