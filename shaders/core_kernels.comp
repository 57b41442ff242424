#version 460
// The core kernels: the GPU base test times fmaLoop, fmaHalfLoop, mmaLoop and
// copyFloat4; the sustained load uses streamRead; the seeded checks compare
// small dispatches of the first four with CPU references, so every kernel
// computes exactly the arithmetic written here, in this order.
//
// Arguments follow gpu/arguments.h: index i at byte 8 * i, buffers as device
// addresses, the grid's thread count at byte 120.
#extension GL_EXT_buffer_reference : require
#extension GL_EXT_shader_explicit_arithmetic_types_float16 : require

layout(local_size_x_id = 0) in;

// Grids longer than 65,535 groups arrive folded into rows of 32,768 groups
// (gpu/arguments.h); these give each kernel its plain linear position. A
// partial last group runs whole, so per-thread kernels compare threadIndex()
// with the thread count the layer passes at byte 120.
uint threadgroupIndex() { return gl_WorkGroupID.y * 32768u + gl_WorkGroupID.x; }
uint threadIndex() { return threadgroupIndex() * gl_WorkGroupSize.x + gl_LocalInvocationID.x; }

// One rounding for x * a + b, as on every device whose fma() is fused. A
// device that rounds the product first (the layer then defines
// DEVICE_SPLITS_FMA) gets the fused value rebuilt: the product of two floats
// is exact in double, and the sum rounded to double misleads the rounding to
// float only when it lands exactly halfway between two floats; then the
// exact remainder of the sum says which way to go.
#ifdef DEVICE_SPLITS_FMA
float fusedFma(float x, float a, float b) {
  precise double p = double(x) * double(a);
  precise double s = p + double(b);
  uvec2 bits = unpackDouble2x32(s);
  // The 29 mantissa bits below float precision are exactly one half.
  if ((bits.x & 0x1fffffffu) == 0x10000000u && !isinf(s)) {
    precise double t = s - p;
    precise double rest = (p - (s - t)) + (double(b) - t);
    if (rest != 0.0) {
      bits.x = (rest > 0.0) == (s > 0.0) ? bits.x + 1u : bits.x - 1u;
      s = packDouble2x32(bits);
    }
  }
  return float(s);
}
#else
float fusedFma(float x, float a, float b) { return fma(x, a, b); }
#endif

layout(buffer_reference, std430, buffer_reference_align = 4) buffer Floats { float v[]; };
layout(buffer_reference, std430, buffer_reference_align = 16) buffer Float4s { vec4 v[]; };
layout(buffer_reference, std430, buffer_reference_align = 16) readonly buffer ConstFloat4s { vec4 v[]; };

#ifdef COMPUTE_fmaLoop
layout(push_constant) uniform Arguments {
  Floats outputs;   // 0
  uint iterations;  // 1
  layout(offset = 120) uint threadsPerGrid;
} args;

// Sixteen single-precision fused multiply-adds per iteration in four
// independent chains.
void main() {
  uint gid = threadIndex();
  if (gid >= args.threadsPerGrid) return;
  precise float a = 1.000001 + float(gid & 7u);
  precise float b = 0.999999;
  precise float x0 = 0.5 + float(gid & 3u);
  precise float x1 = 0.75;
  precise float x2 = 1.25;
  precise float x3 = 1.5;
  for (uint i = 0u; i < args.iterations; ++i) {
    for (int round = 0; round < 4; ++round) {
      x0 = fusedFma(x0, a, b);
      x1 = fusedFma(x1, a, b);
      x2 = fusedFma(x2, a, b);
      x3 = fusedFma(x3, a, b);
    }
  }
  precise float sum = ((x0 + x1) + x2) + x3;
  args.outputs.v[gid] = sum;
}
#endif

#ifdef COMPUTE_fmaHalfLoop
layout(push_constant) uniform Arguments {
  Floats outputs;   // 0
  uint iterations;  // 1
  layout(offset = 120) uint threadsPerGrid;
} args;

// The same shape in 16-bit floats: every operand and every result of the
// loop is a half, none is widened.
void main() {
  uint gid = threadIndex();
  if (gid >= args.threadsPerGrid) return;
  precise float16_t a = float16_t(1.0001) + float16_t(gid & 7u);
  precise float16_t b = float16_t(0.0002);
  precise float16_t x0 = float16_t(0.5) + float16_t(gid & 3u);
  precise float16_t x1 = float16_t(0.75);
  precise float16_t x2 = float16_t(1.25);
  precise float16_t x3 = float16_t(1.5);
  for (uint i = 0u; i < args.iterations; ++i) {
    for (int round = 0; round < 4; ++round) {
      x0 = fma(x0, a, b);
      x1 = fma(x1, a, b);
      x2 = fma(x2, a, b);
      x3 = fma(x3, a, b);
    }
  }
  precise float16_t sum = ((x0 + x1) + x2) + x3;
  args.outputs.v[gid] = float(sum);
}
#endif

#ifdef COMPUTE_mmaLoop
layout(push_constant) uniform Arguments {
  Floats outputs;   // 0
  uint iterations;  // 1
  // 2: the operand values: every element of A is `a`, of B is `b`. `ramp`
  // (0 in every real run) is added per element so the compiler can neither
  // fold the products nor merge the identical accumulators.
  layout(offset = 16) float a;
  float b;
  float ramp;
  layout(offset = 120) uint threadsPerGrid;
} args;

// One group of 32 threads stands for one SIMD group doing 8×8×8 multiply-
// accumulates with half inputs and float accumulators: thread t owns
// elements 2t and 2t + 1 (row t / 4) of each 8×8 accumulator, as the
// hardware's tiles spread them, and computes them from its row of A and its
// two columns of B. Four independent accumulators per iteration, so a group
// does 4 × 8 × 8 × 8 multiply-adds (4 × 1024 flops) per iteration.
shared float laneSums[32];

void main() {
  uint lane = gl_LocalInvocationID.x;
  uint row = lane / 4u;
  uint col = (lane % 4u) * 2u;
  float16_t rowA[8];
  float16_t colB0[8];
  float16_t colB1[8];
  for (uint k = 0u; k < 8u; ++k) {
    rowA[k] = float16_t(args.a + args.ramp * float(row * 8u + k));
    colB0[k] = float16_t(args.b + args.ramp * float(k * 8u + col));
    colB1[k] = float16_t(args.b + args.ramp * float(k * 8u + col + 1u));
  }
  precise float c[4][2];
  for (uint j = 0u; j < 4u; ++j) {
    c[j][0] = args.ramp * float(j);
    c[j][1] = args.ramp * float(j);
  }
  for (uint i = 0u; i < args.iterations; ++i) {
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
    args.outputs.v[threadgroupIndex()] = agree ? first : uintBitsToFloat(0x7fc00000u);
  }
}
#endif

#ifdef COMPUTE_copyFloat4
layout(push_constant) uniform Arguments {
  ConstFloat4s inputs;  // 0
  Float4s outputs;      // 1
  layout(offset = 120) uint threadsPerGrid;
} args;

void main() {
  uint gid = threadIndex();
  if (gid >= args.threadsPerGrid) return;
  args.outputs.v[gid] = args.inputs.v[gid];
}
#endif

#ifdef COMPUTE_streamRead
layout(push_constant) uniform Arguments {
  ConstFloat4s inputs;  // 0
  Float4s sink;         // 1
  uint count;           // 2
  layout(offset = 120) uint threadsPerGrid;
} args;

// A grid of count / 8 threads reads every element once, in strides of the
// grid so that neighbouring threads read neighbouring elements.
void main() {
  uint gid = threadIndex();
  if (gid >= args.threadsPerGrid) return;
  vec4 acc = vec4(0.0);
  for (uint s = 0u; s < 8u; ++s) {
    uint i = gid + s * args.threadsPerGrid;
    if (i < args.count) acc += args.inputs.v[i];
  }
  if (gid < 1024u) args.sink.v[gid] = acc;
}
#endif

#ifdef COMPUTE_kvRead
layout(push_constant) uniform Arguments {
  ConstFloat4s kv;  // 0
  Float4s sink;     // 1
  uint heads;       // 2
  layout(offset = 24) uint depthVecs;   // 3
  layout(offset = 32) uint strideVecs;  // 4
  layout(offset = 40) uint layers;      // 5
  layout(offset = 120) uint threadsPerGrid;
} args;

void main() {
  uint gid = threadIndex();
  if (gid >= args.threadsPerGrid) return;
  uint head = gid % args.heads;
  uint chunk = gid / args.heads;
  uint base = chunk * args.heads * args.strideVecs + head * args.strideVecs;
  vec4 acc = vec4(0.0);
  for (uint l = 0u; l < args.layers; ++l)
    for (uint d = 0u; d < args.depthVecs; ++d) acc += args.kv.v[base + l * args.heads * args.strideVecs + d];
  if (gid < 1024u) args.sink.v[gid] = acc;
}
#endif
