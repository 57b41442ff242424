#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "core/timing.h"
#include "gpu/buffer.h"
#include "gpu/command.h"
#include "gpu/library.h"
#include "gpu/pipeline.h"
#include "tests/gpu/gpu_fixture.h"

namespace ostvale::gpu {
namespace {

constexpr const char* kKernels = R"(#version 460
#extension GL_EXT_buffer_reference : require
layout(local_size_x_id = 0) in;
uint threadgroupIndex() { return gl_WorkGroupID.y * 32768u + gl_WorkGroupID.x; }
uint threadIndex() { return threadgroupIndex() * gl_WorkGroupSize.x + gl_LocalInvocationID.x; }
layout(buffer_reference, std430, buffer_reference_align = 4) buffer Uints { uint v[]; };

#ifdef COMPUTE_writeIndex
layout(push_constant) uniform Arguments {
  Uints outputs;  // 0
  uint base;      // 1
  layout(offset = 120) uint threadsPerGrid;
} args;
void main() {
  uint gid = threadIndex();
  if (gid >= args.threadsPerGrid) return;
  args.outputs.v[args.base + gid] = args.base + gid + 1u;
}
#endif

#ifdef COMPUTE_double
layout(push_constant) uniform Arguments {
  Uints inputs;   // 0
  Uints outputs;  // 1
  layout(offset = 120) uint threadsPerGrid;
} args;
void main() {
  uint gid = threadIndex();
  if (gid >= args.threadsPerGrid) return;
  args.outputs.v[gid] = args.inputs.v[gid] * 2u;
}
#endif

#ifdef COMPUTE_weightedSum
layout(push_constant) uniform Arguments {
  Uints outputs;  // 0
  layout(offset = 16) uint values[20];  // 2: 80 inline bytes
  layout(offset = 120) uint threadsPerGrid;
} args;
void main() {
  uint sum = 0u;
  for (uint i = 0u; i < 20u; ++i) sum += args.values[i] * (i + 1u);
  args.outputs.v[0] = sum;
}
#endif

#ifdef COMPUTE_spin
layout(push_constant) uniform Arguments {
  Uints outputs;  // 0
  uint rounds;    // 1
  layout(offset = 120) uint threadsPerGrid;
} args;
void main() {
  uint gid = threadIndex();
  uint x = gid;
  for (uint i = 0u; i < args.rounds; ++i) x = x * 1664525u + 1013904223u;
  args.outputs.v[gid] = x;
}
#endif
)";

class ComputeTest : public testing::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (HasFatalFailure()) return;
    auto library = device_->newLibrary(kKernels);
    ASSERT_TRUE(library) << library.error();
    library_ = *library;
    auto queue = device_->newCommandQueue();
    ASSERT_TRUE(queue) << queue.error();
    queue_ = *queue;
  }

  std::shared_ptr<ComputePipeline> pipeline(const char* name) {
    auto function = library_->newFunction(name);
    EXPECT_TRUE(function) << name;
    if (!function) return nullptr;
    auto made = device_->newComputePipeline(*function);
    EXPECT_TRUE(made) << made.error();
    return made ? *made : nullptr;
  }

  std::shared_ptr<Buffer> sharedBuffer(uint64_t length) {
    auto buffer = device_->newBuffer(length, StorageMode::shared);
    EXPECT_TRUE(buffer) << buffer.error();
    if (!buffer) return nullptr;
    std::memset((*buffer)->contents(), 0, length);
    return *buffer;
  }

  static const uint32_t* words(const std::shared_ptr<Buffer>& buffer) {
    return static_cast<const uint32_t*>(buffer->contents());
  }

  std::shared_ptr<Library> library_;
  std::shared_ptr<CommandQueue> queue_;
};

// Grids of every shape reach each thread exactly once with its linear index:
// partial last groups, grids folded past 65,535 groups, with and without a
// partial row at the end.
TEST_F(ComputeTest, EveryThreadOfTheGridRunsOnce) {
  struct Case {
    const char* what;
    uint64_t threads;
    uint32_t width;
    bool byGroups;
  };
  const Case cases[] = {
      {"partial last group", 1000, 256, false},
      {"folded, whole rows only", 65536ull * 32, 32, true},
      {"folded with a partial row", 70000ull * 32, 32, true},
      {"folded with a partial group", 65537ull * 32 + 5, 32, false},
  };
  auto write = pipeline("writeIndex");
  ASSERT_TRUE(write);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto out = sharedBuffer((c.threads + 64) * 4);
    ASSERT_TRUE(out);
    auto commandBuffer = queue_->commandBuffer();
    ASSERT_TRUE(commandBuffer);
    auto encoder = commandBuffer->computeCommandEncoder();
    encoder.setComputePipelineState(write);
    encoder.setBuffer(out, 0, 0);
    uint32_t base = 0;
    encoder.setBytes(&base, sizeof(base), 1);
    if (c.byGroups)
      encoder.dispatchThreadgroups(c.threads / c.width, c.width);
    else
      encoder.dispatchThreads(c.threads, c.width);
    encoder.endEncoding();
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    ASSERT_EQ(commandBuffer->status(), CommandBuffer::Status::completed) << commandBuffer->error();
    const uint32_t* v = words(out);
    uint64_t wrong = 0;
    for (uint64_t i = 0; i < c.threads; ++i) wrong += v[i] != i + 1;
    EXPECT_EQ(wrong, 0u);
    for (uint64_t i = c.threads; i < c.threads + 64; ++i)
      EXPECT_EQ(v[i], 0u) << "beyond the grid at " << i;
  }
}

// Buffers beyond the 128 MiB storage-buffer range are read and written
// through their addresses.
TEST_F(ComputeTest, BufferLargerThanTheStorageRange) {
  const uint64_t length = 160ull << 20;
  ASSERT_GT(length, device_->limits().maxStorageBufferRange);
  auto big = sharedBuffer(length);
  auto small = sharedBuffer(4096);
  ASSERT_TRUE(big && small);
  const uint64_t tailOffset = length - 4096;
  auto* tail = static_cast<uint32_t*>(big->contents()) + tailOffset / 4;
  for (uint32_t i = 0; i < 1024; ++i) tail[i] = 7 * i + 3;

  auto doubler = pipeline("double");
  auto write = pipeline("writeIndex");
  auto commandBuffer = queue_->commandBuffer();
  ASSERT_TRUE(commandBuffer && doubler && write);
  auto encoder = commandBuffer->computeCommandEncoder();
  encoder.setComputePipelineState(doubler);
  encoder.setBuffer(big, tailOffset, 0);  // read the last 4 KiB
  encoder.setBuffer(small, 0, 1);
  encoder.dispatchThreads(1024, 64);
  // Then write the last 1024 words of the first 150 MiB.
  const uint32_t base = static_cast<uint32_t>((150ull << 20) / 4 - 1024);
  encoder.setComputePipelineState(write);
  encoder.setBuffer(big, 0, 0);
  encoder.setBytes(&base, sizeof(base), 1);
  encoder.dispatchThreads(1024, 64);
  encoder.endEncoding();
  commandBuffer->commit();
  commandBuffer->waitUntilCompleted();
  ASSERT_EQ(commandBuffer->status(), CommandBuffer::Status::completed) << commandBuffer->error();
  for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(words(small)[i], 2 * (7 * i + 3)) << i;
  for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(words(big)[base + i], base + i + 1) << i;
}

TEST_F(ComputeTest, InlineBytesSpanSeveralIndices) {
  auto sum = pipeline("weightedSum");
  auto out = sharedBuffer(16);
  ASSERT_TRUE(sum && out);
  uint32_t values[20];
  uint32_t expected = 0;
  for (uint32_t i = 0; i < 20; ++i) {
    values[i] = 100 + i;
    expected += values[i] * (i + 1);
  }
  auto commandBuffer = queue_->commandBuffer();
  auto encoder = commandBuffer->computeCommandEncoder();
  encoder.setComputePipelineState(sum);
  encoder.setBuffer(out, 0, 0);
  encoder.setBytes(values, sizeof(values), 2);
  encoder.dispatchThreads(1, 1);
  encoder.endEncoding();
  commandBuffer->commit();
  commandBuffer->waitUntilCompleted();
  ASSERT_EQ(commandBuffer->status(), CommandBuffer::Status::completed) << commandBuffer->error();
  EXPECT_EQ(words(out)[0], expected);
}

// A later command buffer sees the writes of an earlier one without the host
// waiting in between, and keeps what it uses alive after the caller lets go.
TEST_F(ComputeTest, LaterWorkSeesEarlierWritesAndKeepsItsResources) {
  auto write = pipeline("writeIndex");
  auto doubler = pipeline("double");
  auto out = sharedBuffer(4096 * 4);
  ASSERT_TRUE(write && doubler && out);
  std::weak_ptr<Buffer> watched;
  std::shared_ptr<CommandBuffer> second;
  {
    auto middle = device_->newBuffer(4096 * 4, StorageMode::privateStorage);
    ASSERT_TRUE(middle);
    watched = *middle;
    uint32_t base = 0;
    auto first = queue_->commandBuffer();
    auto encoder = first->computeCommandEncoder();
    encoder.setComputePipelineState(write);
    encoder.setBuffer(*middle, 0, 0);
    encoder.setBytes(&base, sizeof(base), 1);
    encoder.dispatchThreads(4096, 128);
    encoder.endEncoding();
    first->commit();

    second = queue_->commandBuffer();
    auto encoder2 = second->computeCommandEncoder();
    encoder2.setComputePipelineState(doubler);
    encoder2.setBuffer(*middle, 0, 0);
    encoder2.setBuffer(out, 0, 1);
    encoder2.dispatchThreads(4096, 128);
    encoder2.endEncoding();
    second->commit();
  }
  second->waitUntilCompleted();
  ASSERT_EQ(second->status(), CommandBuffer::Status::completed) << second->error();
  for (uint32_t i = 0; i < 4096; ++i) ASSERT_EQ(words(out)[i], 2 * (i + 1)) << i;
  device_->drain();
  EXPECT_TRUE(watched.expired()) << "released once the work that used it completed";
}

TEST_F(ComputeTest, TimestampsBracketTheWork) {
  auto spin = pipeline("spin");
  auto out = sharedBuffer(65536 * 4);
  ASSERT_TRUE(spin && out);
  auto commandBuffer = queue_->commandBuffer();
  auto encoder = commandBuffer->computeCommandEncoder();
  encoder.setComputePipelineState(spin);
  encoder.setBuffer(out, 0, 0);
  uint32_t rounds = 20000;
  encoder.setBytes(&rounds, sizeof(rounds), 1);
  encoder.dispatchThreads(65536, 256);
  encoder.endEncoding();
  double wallStart = core::now();
  commandBuffer->commit();
  commandBuffer->waitUntilCompleted();
  double wall = core::now() - wallStart;
  ASSERT_EQ(commandBuffer->status(), CommandBuffer::Status::completed) << commandBuffer->error();
  double gpu = commandBuffer->gpuEndTime() - commandBuffer->gpuStartTime();
  EXPECT_GT(commandBuffer->gpuStartTime(), 0.0);
  EXPECT_GT(gpu, 0.0);
  EXPECT_LE(gpu, wall);
  EXPECT_GT(gpu, 0.2 * wall)
      << "the device time covers the dispatch, not only the command overhead";
}

TEST_F(ComputeTest, CompletionHandlerRunsOnTheCompletionThread) {
  auto write = pipeline("writeIndex");
  auto out = sharedBuffer(256 * 4);
  ASSERT_TRUE(write && out);
  std::promise<std::pair<std::thread::id, CommandBuffer::Status>> seen;
  auto commandBuffer = queue_->commandBuffer();
  auto encoder = commandBuffer->computeCommandEncoder();
  encoder.setComputePipelineState(write);
  encoder.setBuffer(out, 0, 0);
  uint32_t base = 0;
  encoder.setBytes(&base, sizeof(base), 1);
  encoder.dispatchThreads(256, 64);
  encoder.endEncoding();
  int calls = 0;
  commandBuffer->addCompletedHandler([&](CommandBuffer& done) {
    ++calls;
    seen.set_value({std::this_thread::get_id(), done.status()});
  });
  commandBuffer->commit();
  auto future = seen.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto [thread, status] = future.get();
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_EQ(status, CommandBuffer::Status::completed);
  EXPECT_EQ(words(out)[255], 256u) << "the handler runs after the work";
  device_->drain();
  EXPECT_EQ(calls, 1);
}

// Misuse ends as a command buffer with status error and a reason, and its
// handlers still run; nothing is submitted.
TEST_F(ComputeTest, FailuresBecomeErrorStatus) {
  auto out = sharedBuffer(64);
  ASSERT_TRUE(out);
  struct Case {
    const char* what;
    std::function<void(CommandBuffer&)> encode;
  };
  const Case cases[] = {
      {"dispatch without a pipeline",
       [&](CommandBuffer& cb) {
         auto encoder = cb.computeCommandEncoder();
         encoder.setBuffer(out, 0, 0);
         encoder.dispatchThreads(1, 1);
         encoder.endEncoding();
       }},
      {"bytes beyond the argument block",
       [&](CommandBuffer& cb) {
         auto encoder = cb.computeCommandEncoder();
         char bytes[40] = {};
         encoder.setBytes(bytes, sizeof(bytes), 12);
         encoder.endEncoding();
       }},
      {"encoder left open", [&](CommandBuffer& cb) { (void)cb.computeCommandEncoder(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto commandBuffer = queue_->commandBuffer();
    ASSERT_TRUE(commandBuffer);
    std::promise<CommandBuffer::Status> handled;
    commandBuffer->addCompletedHandler(
        [&](CommandBuffer& done) { handled.set_value(done.status()); });
    c.encode(*commandBuffer);
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    EXPECT_EQ(commandBuffer->status(), CommandBuffer::Status::error);
    EXPECT_FALSE(commandBuffer->error().empty());
    EXPECT_EQ(commandBuffer->gpuEndTime() - commandBuffer->gpuStartTime(), 0.0);
    EXPECT_EQ(handled.get_future().get(), CommandBuffer::Status::error);
  }
}

}  // namespace
}  // namespace ostvale::gpu
