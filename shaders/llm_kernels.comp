#version 460
// The LLM suite's kernels, compiled as one library: they stand or fall
// together. llmF16Gemm and llmInt8Gemm are timed matrix multiplies that
// small dispatches check against CPU references; llmRead and llmKvRead only
// read, so their traffic is what decode streams.
#extension GL_EXT_control_flow_attributes : require
#extension GL_EXT_shader_explicit_arithmetic_types_int64 : require

#include "grid.glsl"

#ifdef COMPUTE_llmF16Gemm
// C = A x B: A is M x K halves, B is K x N halves, C is M x N floats, all
// row-major; M, N and K are multiples of 64. One threadgroup of 128 threads
// computes the 64 x 64 tile of C at column tile x, row tile y.
//
// The threadgroup splits K in four: threads 32 q .. 32 q + 31 sum over
// quarter q. Within a quarter, thread u (0-31) owns a register block of
// 16 rows x 8 columns (rows 16 (u / 8) .., columns 8 (u % 8) ..),
// accumulated in single precision 16 k at a time. Its operands come in wide
// loads straight from the buffers, all issued before any is used so their
// latencies overlap: 16 k of each of its A rows as one 32-byte load, and its
// 8 columns of B for those 16 k as 16-byte loads. The larger the block, the
// fewer loads per multiply-add; the quarters' partial sums meet in shared
// memory at the end.
//
// The sums are vec4s, a row's eight in two, not 128 separate floats: held
// as scalars the same block took the SPIR-V optimiser over ten times longer
// to compile, and a CPU device's compiler six times longer once validation
// instruments the buffer accesses. C is written in 16-byte stores.
//
// The threadgroup also meets at a barrier every 256 k. It shares no data
// there: it keeps the threads on the same stretch of K, so the rows of B
// they read in common are still in cache when the next thread reaches them
// (a CPU device runs a threadgroup's threads in turn, each over its whole
// loop otherwise).
BUFFER(0, readonly, u64vec4, matrixA)
BUFFER(1, readonly, u64vec2, matrixB)
BUFFER(2, writeonly, vec4, matrixC)
BYTES(3, uvec3, dims)
ARGUMENTS_BEGIN
ARGUMENTS_END

const uint kGemmKStretch = 256u;

// One quarter's partial sums of the tile, 64 x 64 row-major.
shared vec4 partialSums[1024];

// The four halves of a 64-bit word as floats (exact).
vec4 unpackHalves(uint64_t word) {
  uvec2 halves = unpack32(word);
  return vec4(unpackHalf2x16(halves.x), unpackHalf2x16(halves.y));
}

void main() {
  uvec3 tile = threadgroupPositionInGrid();
  uint t = gl_LocalInvocationIndex;
  uint kPart = t / 32u;
  uint u = t % 32u;
  uint n = dims.y;
  uint k = dims.z;
  uint rowInTile = (u / 8u) * 16u;
  uint columnInTile = (u % 8u) * 8u;
  uint row = tile.y * 64u + rowInTile;
  uint column = tile.x * 64u + columnInTile;
  // Row r's sums: columns 0-3 in left[r], 4-7 in right[r].
  vec4 left[16];
  vec4 right[16];
  [[unroll]] for (uint r = 0u; r < 16u; ++r) {
    left[r] = vec4(0.0);
    right[r] = vec4(0.0);
  }
  uint quarterK = k / 4u;
  uint kStart = kPart * quarterK;
  // Indices in 32-byte units of A and 16-byte units of B.
  uint aIndex = row * (k / 16u) + kStart / 16u;
  uint bIndex = kStart * (n / 8u) + column / 8u;
  for (uint stretch = 0u; stretch < quarterK; stretch += kGemmKStretch) {
    barrier();
    uint stretchEnd = min(stretch + kGemmKStretch, quarterK);
    for (uint k0 = stretch; k0 < stretchEnd; k0 += 16u) {
      u64vec4 wordsA[16];
      [[unroll]] for (uint r = 0u; r < 16u; ++r) wordsA[r] = matrixA[aIndex + r * (k / 16u)];
      aIndex += 1u;
      u64vec2 wordsB[16];
      [[unroll]] for (uint kk = 0u; kk < 16u; ++kk) wordsB[kk] = matrixB[bIndex + kk * (n / 8u)];
      bIndex += 16u * (n / 8u);
      [[unroll]] for (uint q = 0u; q < 4u; ++q) {
        vec4 a[16];
        [[unroll]] for (uint r = 0u; r < 16u; ++r) a[r] = unpackHalves(wordsA[r][q]);
        [[unroll]] for (uint e = 0u; e < 4u; ++e) {
          vec4 bLeft = unpackHalves(wordsB[q * 4u + e].x);
          vec4 bRight = unpackHalves(wordsB[q * 4u + e].y);
          [[unroll]] for (uint r = 0u; r < 16u; ++r) {
            left[r] = fma(vec4(a[r][e]), bLeft, left[r]);
            right[r] = fma(vec4(a[r][e]), bRight, right[r]);
          }
        }
      }
    }
  }
  uint tileIndex = (rowInTile * 64u + columnInTile) / 4u;
  // Quarters 1, 2 and 3 in turn hand their sums to quarter 0.
  for (uint p = 1u; p < 4u; ++p) {
    if (kPart == p) {
      [[unroll]] for (uint r = 0u; r < 16u; ++r) {
        partialSums[tileIndex + r * 16u] = left[r];
        partialSums[tileIndex + r * 16u + 1u] = right[r];
      }
    }
    barrier();
    if (kPart == 0u) {
      [[unroll]] for (uint r = 0u; r < 16u; ++r) {
        left[r] += partialSums[tileIndex + r * 16u];
        right[r] += partialSums[tileIndex + r * 16u + 1u];
      }
    }
    barrier();
  }
  if (kPart == 0u) {
    [[unroll]] for (uint r = 0u; r < 16u; ++r) {
      uint index = ((row + r) * n + column) / 4u;
      matrixC[index] = left[r];
      matrixC[index + 1u] = right[r];
    }
  }
}
#endif

#ifdef COMPUTE_llmRead
// Each thread sums four float4 a grid apart (four independent loads); a grid
// of one thread per 64 bytes reads the whole buffer once. The sum is written
// only if it equals a value the data never holds, so nothing is written.
LARGE_BUFFER(0, readonly, vec4, 16, source)
BUFFER(1, writeonly, vec4, sink)
ARGUMENTS_BEGIN
ARGUMENTS_END

void main() {
  if (outsideGrid()) return;
  uint gid = threadPositionInGrid().x;
  uint stride = threadsPerGrid().x;
  uint i1 = gid + stride;
  uint i2 = i1 + stride;
  uint i3 = i2 + stride;
  vec4 sum = ELEMENT(source, gid) + ELEMENT(source, i1) + ELEMENT(source, i2) +
             ELEMENT(source, i3);
  if (sum.x == 1.2345e30) sink[0] = sum;
}
#endif

#ifdef COMPUTE_llmInt8Gemm
// C = A x B in int32 from signed 8-bit A (M x K) and B (K x N), row-major,
// one thread per element of C (x = column, y = row); K and N are multiples
// of 4. The bytes are read from 32-bit words and sign-extended.
BUFFER(0, readonly, uint, matrixA)
BUFFER(1, readonly, uint, matrixB)
BUFFER(2, writeonly, int, matrixC)
BYTES(3, uvec3, dims)
ARGUMENTS_BEGIN
ARGUMENTS_END

int byteOf(uint word, uint index) { return bitfieldExtract(int(word), int(index * 8u), 8); }

void main() {
  uvec3 position = threadPositionInGrid();
  uint column = position.x;
  uint row = position.y;
  uint m = dims.x;
  uint n = dims.y;
  uint k = dims.z;
  if (row >= m || column >= n) return;
  int acc = 0;
  for (uint k0 = 0u; k0 < k; k0 += 4u) {
    uint a = matrixA[(row * k + k0) / 4u];
    [[unroll]] for (uint e = 0u; e < 4u; ++e) {
      uint b = matrixB[((k0 + e) * n + column) / 4u];
      acc += byteOf(a, e) * byteOf(b, column % 4u);
    }
  }
  matrixC[row * n + column] = acc;
}
#endif

#ifdef COMPUTE_llmKvRead
// The KV-cache read pattern: thread gid reads head (gid mod heads) of chunk
// (gid / heads) through every layer, depthVecs float4 per layer, so the
// grid reads the working set exactly once. The first 1024 threads write
// their sums for the check.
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
  uint chunkBase = chunk * heads * strideVecs * layers;
  vec4 sum = vec4(0.0);
  for (uint l = 0u; l < layers; ++l) {
    uint base = chunkBase + l * heads * strideVecs + head * strideVecs;
    for (uint d = 0u; d < depthVecs; ++d) {
      uint i = base + d;
      sum += ELEMENT(kv, i);
    }
  }
  if (gid < 1024u) sink[gid] = sum;
}
#endif
