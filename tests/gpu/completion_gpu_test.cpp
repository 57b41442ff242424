#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "tests/gpu/gpu_fixture.h"

namespace ostvale::gpu {
namespace {

constexpr const char* kFill = R"(#version 460
#include "grid.glsl"
#ifdef COMPUTE_fill
BUFFER(0, writeonly, uint, outputs)
ARGUMENTS_BEGIN
VALUE(1, uint, value)
ARGUMENTS_END
void main() {
  if (outsideGrid()) return;
  outputs[threadPositionInGrid().x] = value;
}
#endif
)";

class CompletionTest : public testing::GpuTest {
 protected:
  // A command buffer that fills `out` with `value`, not yet committed.
  std::shared_ptr<CommandBuffer> fill(CommandQueue& queue, const std::shared_ptr<Buffer>& out,
                                      uint32_t value) {
    if (!pipeline_) pipeline_ = computePipeline(kFill, "fill");
    auto made = queue.commandBuffer();
    EXPECT_TRUE(made) << made.error();
    if (!made || !pipeline_) return nullptr;
    auto encoder = (*made)->computeCommandEncoder();
    encoder.setComputePipelineState(pipeline_);
    encoder.setBuffer(out, 0, 0);
    encoder.setBytes(&value, sizeof(value), 1);
    encoder.dispatchThreads(out->length() / 4, 64);
    encoder.endEncoding();
    return *made;
  }

  std::shared_ptr<ComputePipeline> pipeline_;
};

// Handlers run on the completion thread after the work, see the final
// status, and have all run by the time waitUntilCompleted returns.
TEST_F(CompletionTest, HandlersRunBeforeWaitReturns) {
  auto queue = *device_->newCommandQueue();
  auto out = sharedBuffer(256 * 4);
  auto cb = fill(*queue, out, 7);
  ASSERT_TRUE(cb);
  std::vector<int> order;
  std::thread::id handlerThread;
  CommandBuffer::Status seen = CommandBuffer::Status::notEnqueued;
  uint32_t written = 0;
  cb->addCompletedHandler([&](CommandBuffer& done) {
    // Slow enough that a wait returning early would be caught.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    handlerThread = std::this_thread::get_id();
    seen = done.status();
    written = contents<uint32_t>(out)[255];
    order.push_back(1);
  });
  cb->addCompletedHandler([&](CommandBuffer&) { order.push_back(2); });
  cb->commit();
  ASSERT_TRUE(cb->waitUntilCompleted());
  EXPECT_EQ(order, (std::vector<int>{1, 2}))
      << "both handlers ran, in order, before the wait ended";
  EXPECT_NE(handlerThread, std::this_thread::get_id());
  EXPECT_EQ(seen, CommandBuffer::Status::completed);
  EXPECT_EQ(written, 7u) << "the handler runs after the work";
}

// A handler that waits for GPU work would wait for itself: such calls are
// refused there with a reason, and the completion thread goes on.
TEST_F(CompletionTest, WaitingFromAHandlerIsRefused) {
  auto queue = *device_->newCommandQueue();
  auto out = sharedBuffer(64 * 4);
  auto first = fill(*queue, out, 1);
  auto second = fill(*queue, out, 2);
  ASSERT_TRUE(first && second);
  std::promise<void> secondCommitted;
  std::promise<std::vector<std::string>> refusals;
  first->addCompletedHandler([&](CommandBuffer& done) {
    secondCommitted.get_future().wait();  // `second` is in flight behind this handler
    std::vector<std::string> reasons;
    reasons.push_back(done.waitUntilCompleted().error());
    reasons.push_back(second->waitUntilCompleted().error());
    reasons.push_back(device_->drain().error());
    refusals.set_value(reasons);
  });
  first->commit();
  second->commit();
  secondCommitted.set_value();
  auto future = refusals.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the completion thread is stuck";
  for (const std::string& reason : future.get())
    EXPECT_NE(reason.find("would wait for itself"), std::string::npos) << reason;
  ASSERT_TRUE(second->waitUntilCompleted());
  EXPECT_EQ(second->status(), CommandBuffer::Status::completed) << second->error();
}

// A bounded wait gives up with a reason while the buffer is still running;
// the buffer completes later all the same. A handler that sleeps stands in
// for slow work: the wait ends only after the handlers have run.
TEST_F(CompletionTest, BoundedWaitGivesUpAndTheBufferStillCompletes) {
  auto queue = *device_->newCommandQueue();
  auto out = sharedBuffer(64 * 4);
  auto cb = fill(*queue, out, 5);
  ASSERT_TRUE(cb);
  std::promise<void> release;
  auto released = release.get_future();
  cb->addCompletedHandler([&](CommandBuffer&) { released.wait(); });
  cb->commit();
  auto waited = cb->waitUntilCompleted(0.05);
  EXPECT_FALSE(waited);
  EXPECT_NE(waited.error().find("did not complete within 50 ms"), std::string::npos)
      << waited.error();
  release.set_value();
  ASSERT_TRUE(cb->waitUntilCompleted(30));
  EXPECT_EQ(cb->status(), CommandBuffer::Status::completed) << cb->error();
  EXPECT_EQ(contents<uint32_t>(out)[63], 5u);
  EXPECT_TRUE(cb->waitUntilCompleted(0)) << "a completed buffer needs no time";
}

// Command buffers made, encoded, committed and waited for on several threads
// at once, on one shared queue and on queues of their own.
TEST_F(CompletionTest, SubmissionsFromSeveralThreads) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  auto shared = *device_->newCommandQueue();
  std::vector<std::shared_ptr<Buffer>> outs;
  for (int t = 0; t < kThreads; ++t) outs.push_back(sharedBuffer(1024 * 4));
  pipeline_ = computePipeline(kFill, "fill");
  ASSERT_TRUE(pipeline_);
  std::atomic<int> handled{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto own = *device_->newCommandQueue();
      for (int round = 0; round < kRounds; ++round) {
        uint32_t value = uint32_t(t * 1000 + round);
        auto cb = fill(round % 2 ? *own : *shared, outs[t], value);
        if (!cb) {
          ++wrong;
          return;
        }
        cb->addCompletedHandler([&](CommandBuffer&) { ++handled; });
        cb->commit();
        if (!cb->waitUntilCompleted() || cb->status() != CommandBuffer::Status::completed ||
            contents<uint32_t>(outs[t])[1023] != value)
          ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(handled.load(), kThreads * kRounds);
}

}  // namespace
}  // namespace ostvale::gpu
