/*
 * Exercises GPU compute dispatch end to end. Each test builds pipelines from the `kKernels`
 * source, where a `COMPUTE_<name>` guard selects one function. It binds buffers, inline bytes and
 * VALUEs through a `ComputeCommandEncoder`, runs the command buffer with the fixture's
 * `runCompute`, `run` or `commandBuffer` helpers, and reads shared buffers back on the host to
 * check every element. The tests cover grid shapes, buffers reached through windows, inline bytes,
 * ordering within and across command buffers, resource lifetime, timestamps and error reporting.
 * Failures are matched by a substring of the reason, not by the whole message.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "core/timing.h"
#include "tests/gpu/gpu_fixture.h"

namespace ostvale::gpu {
namespace {

// `writeIndex` stores `i + 1`, so a written word is never 0 and the zero checks past each grid can
// tell written words from untouched ones. `positions` packs the threadgroup coordinates as `g.x +
// 1000 g.y + 1000000 g.z`, a packing the host mirrors. The `spin` loop only adds `rounds` steps of
// arithmetic per thread so the dispatch takes measurable device time.
constexpr const char* kKernels = R"(#version 460
#include "grid.glsl"

#ifdef COMPUTE_writeIndex
LARGE_BUFFER(0, writeonly, uint, 4, outputs)
ARGUMENTS_BEGIN
VALUE(1, uint, base)
ARGUMENTS_END
void main() {
  if (outsideGrid()) return;
  uint i = base + threadPositionInGrid().x;
  ELEMENT(outputs, i) = i + 1u;
}
#endif

#ifdef COMPUTE_positions
BUFFER(0, writeonly, uvec4, outputs)
ARGUMENTS_BEGIN
ARGUMENTS_END
void main() {
  if (outsideGrid()) return;
  uvec3 p = threadPositionInGrid();
  uvec3 n = threadsPerGrid();
  uvec3 g = threadgroupPositionInGrid();
  outputs[(p.z * n.y + p.y) * n.x + p.x] = uvec4(p, g.x + 1000u * g.y + 1000000u * g.z);
}
#endif

#ifdef COMPUTE_scaleAdd
BUFFER(0, readonly, uint, inputs)
BUFFER(1, writeonly, uint, outputs)
ARGUMENTS_BEGIN
VALUE(2, uint, factor)
VALUE(3, uint, offset)
ARGUMENTS_END
void main() {
  if (outsideGrid()) return;
  uint gid = threadPositionInGrid().x;
  outputs[gid] = inputs[gid] * factor + offset;
}
#endif

#ifdef COMPUTE_gather
LARGE_BUFFER(0, readonly, uint, 4, big)
BUFFER(1, readonly, uint, indices)
BUFFER(2, writeonly, uint, outputs)
ARGUMENTS_BEGIN
ARGUMENTS_END
void main() {
  if (outsideGrid()) return;
  uint gid = threadPositionInGrid().x;
  uint i = indices[gid];
  outputs[gid] = ELEMENT(big, i);
}
#endif

// Shaped like a ray-traced frame: 96 bytes of uniforms and four buffers.
#ifdef COMPUTE_uniformSums
struct Uniforms {
  vec4 rows[6];
};
BYTES(0, Uniforms, uniforms)
BUFFER(1, readonly, float, first)
BUFFER(2, readonly, float, second)
BUFFER(3, readonly, float, third)
BUFFER(4, writeonly, float, outputs)
ARGUMENTS_BEGIN
ARGUMENTS_END
void main() {
  if (outsideGrid()) return;
  uint gid = threadPositionInGrid().x;
  vec4 r = uniforms.rows[gid % 6u];
  outputs[gid] = r.x + r.y * first[gid] + r.z * second[gid] + r.w * third[gid];
}
#endif

#ifdef COMPUTE_spin
BUFFER(0, writeonly, uint, outputs)
ARGUMENTS_BEGIN
VALUE(1, uint, rounds)
ARGUMENTS_END
void main() {
  if (outsideGrid()) return;
  uint gid = threadPositionInGrid().x;
  uint x = gid;
  for (uint i = 0u; i < rounds; ++i) x = x * 1664525u + 1013904223u;
  outputs[gid] = x;
}
#endif
)";

// Adds one helper that compiles `kKernels` for a named function; callers assert on the result
// because building a pipeline can fail.
class ComputeTest : public testing::GpuTest {
 protected:
  std::shared_ptr<ComputePipeline> pipeline(const char* name) {
    return computePipeline(kKernels, name);
  }
};

// One-dimensional grids reach each thread exactly once with its index:
// partial last threadgroups, grids folded past 65,535 threadgroups, with and
// without a partial row at the end.
TEST_F(ComputeTest, OneDimensionalGridsRunEveryThreadOnce) {
  // `threads` is the total thread count and `width` the threadgroup width. With `byGroups` the
  // grid is dispatched as `threads / width` whole groups, so only cases where `width` divides
  // `threads` set it.
  struct Case {
    const char* what;
    uint64_t threads;
    uint32_t width;
    bool byGroups;
  };
  // Worked counts: 1000 threads at width 256 make 4 groups, the last with 232 threads. 65536 × 32
  // at width 32 is 65,536 groups, one past 65,535. 65537 × 32 + 5 needs 65,538 groups, the last
  // holding 5 threads.
  const Case cases[] = {
      {"partial last threadgroup", 1000, 256, false},
      {"folded, whole rows only", 65536ull * 32, 32, true},
      {"folded with a partial row", 70000ull * 32, 32, true},
      {"folded with a partial threadgroup", 65537ull * 32 + 5, 32, false},
  };
  auto write = pipeline("writeIndex");
  ASSERT_TRUE(write);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sixty-four spare words past the grid stay zero unless some thread runs beyond its end.
    auto out = sharedBuffer((c.threads + 64) * 4);
    ASSERT_TRUE(out);
    // With a zero base, thread i writes `i + 1` at word i.
    uint32_t base = 0;
    auto cb = runCompute([&](ComputeCommandEncoder& e) {
      e.setComputePipelineState(write);
      e.setBuffer(out, 0, 0);
      e.setBytes(&base, sizeof(base), 1);
      if (c.byGroups)
        e.dispatchThreadgroups(c.threads / c.width, c.width);
      else
        e.dispatchThreads(c.threads, c.width);
    });
    ASSERT_EQ(cb->status(), CommandBuffer::Status::completed) << cb->error();
    const uint32_t* v = contents<uint32_t>(out);
    uint64_t wrong = 0;
    // Counts mismatches and checks the count once, instead of asserting each of up to about 2.2
    // million words.
    for (uint64_t i = 0; i < c.threads; ++i) wrong += v[i] != i + 1;
    EXPECT_EQ(wrong, 0u);
    for (uint64_t i = c.threads; i < c.threads + 64; ++i)
      EXPECT_EQ(v[i], 0u) << "beyond the grid at " << i;
  }
}

// Two- and three-dimensional grids against the positions a host computes,
// with partial threadgroups in every dimension and with whole ones.
TEST_F(ComputeTest, TwoAndThreeDimensionalGridsMatchTheHost) {
  struct Case {
    const char* what;
    Size grid;
    Size group;
    bool byGroups;
  };
  const Case cases[] = {
      {"8x8 groups over an odd image", {37, 21, 1}, {8, 8, 1}, false},
      {"16x16 whole groups", {64, 32, 1}, {16, 16, 1}, true},
      {"3-D with partial groups", {9, 7, 5}, {4, 2, 2}, false},
  };
  auto positions = pipeline("positions");
  ASSERT_TRUE(positions);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The output holds one `uvec4` (16 bytes) per thread, plus 4 spare entries past the grid.
    uint32_t count = c.grid.width * c.grid.height * c.grid.depth;
    auto out = sharedBuffer((count + 4) * 16);
    ASSERT_TRUE(out);
    auto cb = runCompute([&](ComputeCommandEncoder& e) {
      e.setComputePipelineState(positions);
      e.setBuffer(out, 0, 0);
      if (c.byGroups)
        e.dispatchThreadgroups(Size{c.grid.width / c.group.width, c.grid.height / c.group.height,
                                    c.grid.depth / c.group.depth},
                               c.group);
      else
        e.dispatchThreads(c.grid, c.group);
    });
    ASSERT_EQ(cb->status(), CommandBuffer::Status::completed) << cb->error();
    const auto* v = contents<std::array<uint32_t, 4>>(out);
    uint64_t wrong = 0;
    for (uint32_t z = 0; z < c.grid.depth; ++z)
      for (uint32_t y = 0; y < c.grid.height; ++y)
        for (uint32_t x = 0; x < c.grid.width; ++x) {
          // Mirrors the kernel's packing. In the odd image, x = 36 and y = 20 with 8 × 8 groups
          // give 4 + 1000·2 = 2004. In the 3-D case, (8, 6, 4) with 4 × 2 × 2 groups give 2 + 3000
          // + 2000000.
          uint32_t group =
              x / c.group.width + 1000 * (y / c.group.height) + 1000000 * (z / c.group.depth);
          std::array<uint32_t, 4> expected{x, y, z, group};
          // Same row-major index the kernel writes, `(z·height + y)·width + x`.
          wrong += v[(z * c.grid.height + y) * c.grid.width + x] != expected;
        }
    EXPECT_EQ(wrong, 0u);
    for (uint32_t i = count; i < count + 4; ++i)
      EXPECT_EQ(v[i], (std::array<uint32_t, 4>{})) << "beyond the grid at " << i;
  }
}

// A buffer longer than the storage-buffer range is reached whole in one
// dispatch through windows: writes across a window boundary, and reads where
// neighbouring threads fall in different windows.
TEST_F(ComputeTest, LargeBufferIsReachedThroughWindows) {
  // 160 MiB; the assertion makes sure the test really needs more than one window on this device.
  const uint64_t length = 160ull << 20;
  ASSERT_GT(length, device_->limits().maxStorageBufferRange);
  auto big = sharedBuffer(length);
  auto write = pipeline("writeIndex");
  auto gather = pipeline("gather");
  ASSERT_TRUE(big && write && gather);
  // `boundary` is the first word of the second window. Starting 1000 words before it, the
  // 2000-thread write runs from `base` to `base + 1999`, so it crosses the boundary halfway.
  const uint32_t boundary = device_->windowBytes() / 4;
  const uint32_t base = boundary - 1000;
  const uint32_t lastWord = static_cast<uint32_t>(length / 4) - 1;
  std::vector<uint32_t> picks;
  for (uint32_t i = 0; i < 256; ++i)
    picks.push_back(i % 3 == 0 ? i : i % 3 == 1 ? base + 7 * i : lastWord - i);
  auto indices = sharedBuffer(picks.size() * 4);
  auto out = sharedBuffer(picks.size() * 4);
  ASSERT_TRUE(indices && out);
  std::memcpy(indices->contents(), picks.data(), picks.size() * 4);
  auto* words = static_cast<uint32_t*>(big->contents());
  // Host-written marks at both ends of `big` give the gather known values to read where the write
  // dispatch does not reach.
  for (uint32_t i = 0; i < 256; ++i) words[i] = 0xabc0000u + i;
  for (uint32_t i = 0; i < 256; ++i) words[lastWord - i] = 0xdef0000u + i;

  auto cb = runCompute([&](ComputeCommandEncoder& e) {
    e.setComputePipelineState(write);
    e.setBuffer(big, 0, 0);
    e.setBytes(&base, sizeof(base), 1);
    e.dispatchThreads(2000, 64);  // across the first window boundary
    // `gather` binds only slots 1 and 2. Slot 0 keeps `big` from the `writeIndex` dispatch, and
    // the gather also reads words that dispatch just wrote.
    e.setComputePipelineState(gather);
    e.setBuffer(indices, 0, 1);
    e.setBuffer(out, 0, 2);
    e.dispatchThreads(picks.size(), 64);
  });
  ASSERT_EQ(cb->status(), CommandBuffer::Status::completed) << cb->error();
  for (uint32_t i = base; i < base + 2000; ++i) ASSERT_EQ(words[i], i + 1) << i;
  // The words on either side of the written range stay zero, so the grid wrote neither before
  // `base` nor past its last thread.
  EXPECT_EQ(words[base - 1], 0u);
  EXPECT_EQ(words[base + 2000], 0u);
  for (uint32_t i = 0; i < picks.size(); ++i) {
    uint32_t p = picks[i];
    // Example: i = 2 picks `lastWord - 2`, which holds the end mark for index 2. i = 1 picks `base
    // + 7`, which the write dispatch set to `base + 8`.
    uint32_t expected = i % 3 == 0 ? 0xabc0000u + p : i % 3 == 1 ? p + 1 : 0xdef0000u + i;
    ASSERT_EQ(contents<uint32_t>(out)[i], expected) << "pick " << i << " at word " << p;
  }
}

// 96 bytes of uniforms do not fit the push-constant block: they travel in
// the command buffer's upload area, beside four buffers; VALUEs travel in the
// block. Changing the bytes between dispatches gives each its own.
TEST_F(ComputeTest, InlineBytesBeyondThePushConstantBlock) {
  auto sums = pipeline("uniformSums");
  auto scale = pipeline("scaleAdd");
  ASSERT_TRUE(sums && scale);
  constexpr uint32_t kThreads = 64;
  auto first = sharedBuffer(kThreads * 4), second = sharedBuffer(kThreads * 4),
       third = sharedBuffer(kThreads * 4), out = sharedBuffer(kThreads * 4),
       scaled = sharedBuffer(kThreads * 4);
  ASSERT_TRUE(first && second && third && out && scaled);
  for (uint32_t i = 0; i < kThreads; ++i) {
    static_cast<float*>(first->contents())[i] = float(i);
    static_cast<float*>(second->contents())[i] = float(2 * i);
    static_cast<float*>(third->contents())[i] = float(3 * i);
  }
  // 24 floats are 96 bytes, the shader's six `vec4` rows. The values `k % 7 + 0.5` vary from row
  // to row, so reading the wrong row shows up.
  std::array<float, 24> uniforms;
  for (size_t k = 0; k < uniforms.size(); ++k) uniforms[k] = float(k % 7) + 0.5f;
  // The copy is needed because `uniforms` is overwritten before the second dispatch, yet the first
  // half must be checked against these values.
  const std::array<float, 24> firstUniforms = uniforms;
  const uint32_t factor = 3, offset = 11;

  auto cb = runCompute([&](ComputeCommandEncoder& e) {
    e.setComputePipelineState(sums);
    e.setBytes(uniforms.data(), sizeof(uniforms), 0);
    e.setBuffer(first, 0, 1);
    e.setBuffer(second, 0, 2);
    e.setBuffer(third, 0, 3);
    e.setBuffer(out, 0, 4);
    e.dispatchThreads(kThreads / 2, 32);
    uniforms.fill(1.0f);  // the first dispatch keeps what was set for it
    e.setBytes(uniforms.data(), sizeof(uniforms), 0);
    // Each buffer is rebound 32 words (128 bytes) in. The second dispatch's threads 0–31 therefore
    // work on elements 32–63, seeing local ids 0–31 while the stored inputs equal the global
    // index.
    e.setBuffer(out, kThreads / 2 * 4, 4);
    e.setBuffer(first, kThreads / 2 * 4, 1);
    e.setBuffer(second, kThreads / 2 * 4, 2);
    e.setBuffer(third, kThreads / 2 * 4, 3);
    e.dispatchThreads(kThreads / 2, 32);
    // `scaleAdd` reads `out` as `uint` words; its VALUEs go to slots 2 and 3.
    e.setComputePipelineState(scale);
    e.setBuffer(out, 0, 0);
    e.setBuffer(scaled, 0, 1);
    e.setBytes(&factor, sizeof(factor), 2);
    e.setBytes(&offset, sizeof(offset), 3);
    e.dispatchThreads(kThreads, 64);
  });
  ASSERT_EQ(cb->status(), CommandBuffer::Status::completed) << cb->error();
  for (uint32_t gid = 0; gid < kThreads; ++gid) {
    // Example: gid 40 has local id 8, which selects row 8 % 6 = 2 of the all-ones uniforms, giving
    // 1 + 40 + 80 + 120 = 241.
    uint32_t local = gid % (kThreads / 2);
    const auto& u = gid < kThreads / 2 ? firstUniforms : uniforms;
    const float* r = &u[(local % 6) * 4];
    float expected = r[0] + r[1] * float(gid) + r[2] * float(2 * gid) + r[3] * float(3 * gid);
    EXPECT_EQ(contents<float>(out)[gid], expected) << gid;
    uint32_t bits;
    std::memcpy(&bits, &expected, 4);  // scaleAdd reads the floats as words
    // The host multiply wraps modulo 2³² like the shader's `uint` arithmetic.
    EXPECT_EQ(contents<uint32_t>(scaled)[gid], bits * factor + offset) << gid;
  }
}

// Each dispatch of one command buffer sees the writes of the one before:
// three dispatches in a chain, over a grid large enough to run in parallel.
TEST_F(ComputeTest, DispatchesOfOneCommandBufferReadEarlierWrites) {
  auto write = pipeline("writeIndex");
  auto scale = pipeline("scaleAdd");
  constexpr uint32_t kThreads = 1 << 16;
  auto a = sharedBuffer(kThreads * 4), b = sharedBuffer(kThreads * 4);
  ASSERT_TRUE(write && scale && a && b);
  // The third dispatch changes only the buffers and slot 3; factor 2 in slot 2 carries over from
  // the second. Trace for i = 0: a = 1, b = 2, a = 5.
  const uint32_t base = 0, two = 2, zero = 0, one = 1;
  auto cb = runCompute([&](ComputeCommandEncoder& e) {
    e.setComputePipelineState(write);
    e.setBuffer(a, 0, 0);
    e.setBytes(&base, 4, 1);
    e.dispatchThreads(kThreads, 256);  // a[i] = i + 1
    e.setComputePipelineState(scale);
    e.setBuffer(a, 0, 0);
    e.setBuffer(b, 0, 1);
    e.setBytes(&two, 4, 2);
    e.setBytes(&zero, 4, 3);
    e.dispatchThreads(kThreads, 256);  // b[i] = 2 a[i]
    e.setBuffer(b, 0, 0);
    e.setBuffer(a, 0, 1);
    e.setBytes(&one, 4, 3);
    e.dispatchThreads(kThreads, 256);  // a[i] = 2 b[i] + 1
  });
  ASSERT_EQ(cb->status(), CommandBuffer::Status::completed) << cb->error();
  // 2·(2·(i + 1)) + 1 = 4(i + 1) + 1.
  for (uint32_t i = 0; i < kThreads; ++i) ASSERT_EQ(contents<uint32_t>(a)[i], 4 * (i + 1) + 1) << i;
}

// A later command buffer sees the writes of an earlier one without the host
// waiting in between, and keeps what it uses alive after the caller lets go.
TEST_F(ComputeTest, LaterWorkSeesEarlierWritesAndKeepsItsResources) {
  auto write = pipeline("writeIndex");
  auto scale = pipeline("scaleAdd");
  auto out = sharedBuffer(4096 * 4);
  ASSERT_TRUE(write && scale && out);
  // The weak pointer observes `middle` without keeping it alive.
  std::weak_ptr<Buffer> watched;
  std::shared_ptr<CommandBuffer> second;
  {
    // Private storage is never read by the host here; its contents reach `out` only through the
    // GPU. It is also released by the caller at the end of the block while both command buffers
    // may still be in flight.
    auto middle = device_->newBuffer(4096 * 4, StorageMode::privateStorage);
    ASSERT_TRUE(middle);
    watched = *middle;
    const uint32_t base = 0, two = 2, zero = 0;
    auto first = commandBuffer();
    auto encoder = first->computeCommandEncoder();
    encoder.setComputePipelineState(write);
    encoder.setBuffer(*middle, 0, 0);
    encoder.setBytes(&base, sizeof(base), 1);
    encoder.dispatchThreads(4096, 128);
    encoder.endEncoding();
    // `first` is committed without waiting, so `second` depends on ordering, not on a host wait,
    // to see its writes.
    first->commit();

    second = commandBuffer();
    auto encoder2 = second->computeCommandEncoder();
    encoder2.setComputePipelineState(scale);
    encoder2.setBuffer(*middle, 0, 0);
    encoder2.setBuffer(out, 0, 1);
    encoder2.setBytes(&two, 4, 2);
    encoder2.setBytes(&zero, 4, 3);
    encoder2.dispatchThreads(4096, 128);
    encoder2.endEncoding();
    second->commit();
  }
  // Waiting on `second` alone; its results prove the writes of `first` were visible.
  ASSERT_TRUE(second->waitUntilCompleted());
  ASSERT_EQ(second->status(), CommandBuffer::Status::completed) << second->error();
  for (uint32_t i = 0; i < 4096; ++i) ASSERT_EQ(contents<uint32_t>(out)[i], 2 * (i + 1)) << i;
  // Draining the device lets all finished work drop its references, so `middle` should have
  // expired.
  ASSERT_TRUE(device_->drain());
  EXPECT_TRUE(watched.expired()) << "released once the work that used it completed";
}

// GPU times are kept only when asked for, and then bracket the work.
TEST_F(ComputeTest, TimestampsOnlyWhenAskedFor) {
  auto spin = pipeline("spin");
  auto out = sharedBuffer(65536 * 4);
  ASSERT_TRUE(spin && out);
  for (bool timestamps : {true, false}) {
    SCOPED_TRACE(timestamps ? "with timestamps" : "without");
    auto cb = commandBuffer({.timestamps = timestamps});
    auto encoder = cb->computeCommandEncoder();
    encoder.setComputePipelineState(spin);
    encoder.setBuffer(out, 0, 0);
    // 20,000 rounds per thread make the dispatch dominate the command buffer's running time.
    uint32_t rounds = 20000;
    encoder.setBytes(&rounds, sizeof(rounds), 1);
    encoder.dispatchThreads(65536, 256);
    encoder.endEncoding();
    double wallStart = core::now();
    ASSERT_EQ(run(*cb), CommandBuffer::Status::completed) << cb->error();
    double wall = core::now() - wallStart;
    double gpu = cb->gpuEndTime() - cb->gpuStartTime();
    // Without timestamps both times stay at 0.
    if (!timestamps) {
      EXPECT_EQ(cb->gpuStartTime(), 0.0);
      EXPECT_EQ(cb->gpuEndTime(), 0.0);
      continue;
    }
    EXPECT_GT(gpu, 0.0);
    // Device time fits within the host-measured time, and must cover at least a fifth of it.
    EXPECT_LE(gpu, wall);
    EXPECT_GT(gpu, 0.2 * wall)
        << "the device time covers the dispatch, not only the command overhead";
  }
}

// Misuse and bindings that do not match the shader end as a command buffer
// with status error and a reason; nothing is submitted, and nothing more is
// recorded after the failure (the validation layer would see it).
TEST_F(ComputeTest, FailuresBecomeErrorStatusWithAReason) {
  auto scale = pipeline("scaleAdd");
  auto sums = pipeline("uniformSums");
  auto write = pipeline("writeIndex");
  // 4096 bytes is 1024 words. Word 0 is zeroed before each case and checked afterwards to show no
  // dispatch ran.
  auto small = sharedBuffer(4096);
  // One 4096-byte step past the storage-buffer range, so it can only be bound as a `LARGE_BUFFER`.
  auto pastRange = device_->newBuffer(device_->limits().maxStorageBufferRange + 4096ull,
                                      StorageMode::privateStorage);
  ASSERT_TRUE(scale && sums && write && small && pastRange);
  const uint32_t value = 1;
  const uint64_t wide = 7;
  // 20 floats are 80 bytes, 16 short of the 96-byte record `uniformSums` reads.
  const std::array<float, 20> tooFew{};
  // Binds everything `scaleAdd` needs except the VALUE in slot 3, so each case adds it or leaves
  // it out.
  auto bindScale = [&](ComputeCommandEncoder& e) {
    e.setComputePipelineState(scale);
    e.setBuffer(small, 0, 0);
    e.setBuffer(small, 0, 1);
    e.setBytes(&value, 4, 2);
  };
  struct Case {
    const char* what;
    std::function<void(CommandBuffer&)> encode;
    const char* reason;
  };
  const Case cases[] = {
      {"dispatch without a pipeline",
       [&](CommandBuffer& cb) {
         auto e = cb.computeCommandEncoder();
         e.setBuffer(small, 0, 0);
         e.dispatchThreads(1, 1);
         e.endEncoding();
       },
       "without a compute pipeline"},
      {"a VALUE not set",
       [&](CommandBuffer& cb) {
         auto e = cb.computeCommandEncoder();
         bindScale(e);
         e.dispatchThreads(64, 64);
         e.endEncoding();
       },
       "argument index 3 (a VALUE) was not set"},
      {"a VALUE longer than its slot",
       [&](CommandBuffer& cb) {
         auto e = cb.computeCommandEncoder();
         bindScale(e);
         e.setBytes(&wide, 8, 3);
         e.setBytes(tooFew.data(), 12, 2);
         e.dispatchThreads(64, 64);
         e.endEncoding();
       },
       "do not fit its 8-byte VALUE slot"},
      {"BYTES shorter than the shader's record",
       [&](CommandBuffer& cb) {
         auto e = cb.computeCommandEncoder();
         e.setComputePipelineState(sums);
         e.setBytes(tooFew.data(), sizeof(tooFew), 0);
         for (uint32_t i = 1; i <= 4; ++i) e.setBuffer(small, 0, i);
         e.dispatchThreads(1, 1);
         e.endEncoding();
       },
       "carries 80 bytes; the shader reads 96"},
      {"a BUFFER longer than the storage range",
       [&](CommandBuffer& cb) {
         auto e = cb.computeCommandEncoder();
         bindScale(e);
         e.setBytes(&value, 4, 3);
         // Rebinds slot 1, which `scaleAdd` declares a plain `BUFFER`, to a buffer past the
         // storage range.
         e.setBuffer(*pastRange, 0, 1);
         e.dispatchThreads(64, 64);
         e.endEncoding();
       },
       "declare it LARGE_BUFFER"},
      {"a LARGE_BUFFER offset off the alignment",
       [&](CommandBuffer& cb) {
         auto e = cb.computeCommandEncoder();
         e.setComputePipelineState(write);
         // Offset 4 into `small` for the `LARGE_BUFFER` at slot 0.
         e.setBuffer(small, 4, 0);
         e.setBytes(&value, 4, 1);
         e.dispatchThreads(1, 1);
         e.endEncoding();
       },
       "is not a multiple of"},
      {"inline bytes beyond 4 KiB",
       [&](CommandBuffer& cb) {
         auto e = cb.computeCommandEncoder();
         // 4097 bytes, one past the 4 KiB limit this case names.
         std::vector<char> bytes(4097);
         e.setBytes(bytes.data(), bytes.size(), 0);
         e.endEncoding();
       },
       "out of range"},
      {"a second encoder while one is open",
       [&](CommandBuffer& cb) {
         auto first = cb.computeCommandEncoder();
         auto second = cb.blitCommandEncoder();
         EXPECT_FALSE(second);
         second.fillBuffer(small, 0, 64, 1);  // records nothing
         bindScale(first);
         first.setBytes(&value, 4, 3);
         first.dispatchThreads(64, 64);  // nor does the first, after the failure
         first.endEncoding();
       },
       "before the previous one ended"},
      {"encoder left open", [&](CommandBuffer& cb) { (void)cb.computeCommandEncoder(); },
       "still open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(small->contents(), 0, small->length());
    auto cb = commandBuffer();
    ASSERT_TRUE(cb);
    std::promise<CommandBuffer::Status> handled;
    // The completed handler must still fire, once, with the error status; the promise carries that
    // status back to this thread.
    cb->addCompletedHandler([&](CommandBuffer& done) { handled.set_value(done.status()); });
    c.encode(*cb);
    EXPECT_EQ(run(*cb), CommandBuffer::Status::error);
    EXPECT_NE(cb->error().find(c.reason), std::string::npos) << cb->error();
    // Blocks until the handler has run.
    EXPECT_EQ(handled.get_future().get(), CommandBuffer::Status::error);
    EXPECT_EQ(contents<uint32_t>(small)[0], 0u) << "nothing ran";
  }
}

// A function the device cannot run fails when its pipeline is made, with the
// reason, not at its first dispatch.
TEST_F(ComputeTest, PipelinesThatCannotBeBuiltFailAtCreation) {
  struct Case {
    const char* what;
    const char* body;
    const char* reason;
  };
  const Case cases[] = {
      {"too much threadgroup memory",
       "shared float tile[65536];\n"
       "BUFFER(0, writeonly, float, outputs)\n"
       "void main() { tile[gl_LocalInvocationIndex] = 1.0; barrier(); outputs[0] = tile[3]; }\n",
       "bytes of threadgroup memory"},
      {"a descriptor set of its own",
       "layout(set = 1, binding = 0) buffer Other { float v[]; } other;\n"
       "void main() { other.v[0] = 1.0; }\n",
       "descriptor set 1"},
      {"a binding outside the argument table",
       "layout(set = 0, binding = 40) buffer Far { float v[]; } far;\n"
       "void main() { far.v[0] = 1.0; }\n",
       "outside the layer's argument table"},
      {"three LARGE_BUFFERs",
       "LARGE_BUFFER(0, readonly, vec4, 16, a)\nLARGE_BUFFER(1, readonly, vec4, 16, b)\n"
       "LARGE_BUFFER(2, writeonly, vec4, 16, c)\n"
       "void main() { uint i = gl_LocalInvocationIndex; ELEMENT(c, i) = ELEMENT(a, i) + "
       "ELEMENT(b, i); }\n",
       "storage buffers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case counts `windowCount` storage buffers per `LARGE_BUFFER`. With a window count of 4,
    // three need 12; if the per-stage limit is at least 12 the pipeline builds and there is
    // nothing to refuse.
    if (std::string(c.what) == "three LARGE_BUFFERs" &&
        3 * device_->windowCount() <= device_->limits().maxPerStageDescriptorStorageBuffers)
      continue;  // fits on this device
    // Wraps each body with only `arguments.glsl`, a `COMPUTE_broken` guard and a 64-wide local
    // size.
    std::string text = std::string("#version 460\n#include \"arguments.glsl\"\n") +
                       "#ifdef COMPUTE_broken\nlayout(local_size_x = 64) in;\n" + c.body +
                       "#endif\n";
    auto library = device_->newLibrary(text);
    // The library itself must compile; failure is expected only when the pipeline is built.
    ASSERT_TRUE(library) << library.error();
    auto made = device_->newComputePipeline(*(*library)->newFunction("broken"));
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().find(c.reason), std::string::npos) << made.error();
  }
}

}  // namespace
}  // namespace ostvale::gpu
