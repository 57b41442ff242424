/*
 * Exercises AsyncIoQueue's batched direct-I/O reads and writes on a real file. Each parameterized
 * test runs twice: once on the kernel's queue, and once with a setup that refuses a context, after
 * which the queue must report the threads method. A batch counts as done only when every request
 * in it completes in full. Short reads, too many requests and bad descriptors all return false.
 */
#include "platform/async_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "core/aligned_buffer.h"
#include "platform/unique_fd.h"
#include "tests/platform/temp_tree.h"

namespace ostvale::platform {
namespace {

using Op = AsyncIoQueue::Op;

// Direct I/O wants 4096-aligned memory; a RAM-backed directory may refuse it.
struct DirectFile {
  DirectFile() : dir(testing::diskBackedBase()) {
    // O_DIRECT can fail on a RAM-backed directory, which is why the base is disk-backed; each test
    // asserts the descriptor before using it.
    fd.reset(::open(dir.path("f").c_str(), O_RDWR | O_CREAT | O_DIRECT, 0600));
    // A single 4096-byte block at 4096 alignment serves as the buffer for every request in a
    // batch.
    buffer = core::allocateAligned(4096, 4096);
  }
  testing::TempTree dir;
  UniqueFd fd;
  core::AlignedBuffer buffer;
};

// The kernel refusing a context, as a seccomp profile or a used-up
// aio-max-nr makes it.
long refusedSetup(unsigned, unsigned long*) {
  // Failing with -1 and errno set is how the refused kernel setup presents itself to create.
  errno = EAGAIN;
  return -1;
}

// Every test runs on the kernel's queue and on the threads that stand in
// for it.
class AsyncIoQueueTest : public ::testing::TestWithParam<AsyncIoQueue::Method> {
 protected:
  std::optional<AsyncIoQueue> makeQueue(int depth) {
    // Passing refusedSetup makes the kernel path fail, so the threads parameter exercises the
    // fallback.
    auto queue = GetParam() == AsyncIoQueue::Method::kernel
                     ? AsyncIoQueue::create(depth)
                     : AsyncIoQueue::create(depth, refusedSetup);
    EXPECT_TRUE(queue.has_value());
    if (queue) {
      EXPECT_EQ(queue->method(), GetParam());
    }
    return queue;
  }
};

INSTANTIATE_TEST_SUITE_P(Methods, AsyncIoQueueTest,
                         ::testing::Values(AsyncIoQueue::Method::kernel,
                                           AsyncIoQueue::Method::threads),
                         [](const auto& info) {
                           return info.param == AsyncIoQueue::Method::kernel ? "kernel" : "threads";
                         });

TEST_P(AsyncIoQueueTest, WritesAndReadsWholeBatches) {
  DirectFile file;
  ASSERT_TRUE(file.fd);
  auto queue = makeQueue(4);
  ASSERT_TRUE(queue.has_value());
  EXPECT_EQ(queue->depth(), 4);

  std::memset(file.buffer.get(), 'Q', 4096);
  // Four requests fill a depth-4 queue in one batch, and the file grows to 4 x 4096 = 16384 bytes.
  const std::vector<int64_t> offsets = {0, 4096, 8192, 12288};
  EXPECT_TRUE(queue->runBatch(Op::write, file.fd.get(), file.buffer.get(), 4096, offsets));
  EXPECT_EQ(::lseek(file.fd.get(), 0, SEEK_END), 16384);

  std::memset(file.buffer.get(), 0, 4096);
  // Only the first two offsets are read, both into the same buffer.
  EXPECT_TRUE(
      queue->runBatch(Op::read, file.fd.get(), file.buffer.get(), 4096, {offsets.data(), 2}));
  EXPECT_EQ(file.buffer.get()[0], 'Q');
  EXPECT_EQ(file.buffer.get()[4095], 'Q');
}

TEST_P(AsyncIoQueueTest, ShortFailedOrOversizedBatchesAreNotWhole) {
  DirectFile file;
  ASSERT_TRUE(file.fd);
  auto queue = makeQueue(2);
  ASSERT_TRUE(queue.has_value());
  std::memset(file.buffer.get(), 'Q', 4096);
  const std::vector<int64_t> first = {0};
  // After this write the file is exactly 4096 bytes long.
  ASSERT_TRUE(queue->runBatch(Op::write, file.fd.get(), file.buffer.get(), 4096, first));

  const std::vector<int64_t> pastTheEnd = {0, 8192};
  // The read at 8192 lies past the end of the file, so it comes back short and the whole batch
  // fails.
  EXPECT_FALSE(queue->runBatch(Op::read, file.fd.get(), file.buffer.get(), 4096, pastTheEnd));
  const std::vector<int64_t> three = {0, 0, 0};
  // Three requests exceed the depth of 2.
  EXPECT_FALSE(queue->runBatch(Op::read, file.fd.get(), file.buffer.get(), 4096, three));
  EXPECT_FALSE(queue->runBatch(Op::read, -1, file.buffer.get(), 4096, first));
  EXPECT_TRUE(queue->runBatch(Op::read, file.fd.get(), file.buffer.get(), 4096, first));
  // An empty batch counts as whole.
  EXPECT_TRUE(queue->runBatch(Op::read, file.fd.get(), file.buffer.get(), 4096, {}));
}

TEST(AsyncIoQueue, NoQueueOfNoDepth) {
  // A depth of zero or less gives no queue, even when the thread fallback is available.
  EXPECT_FALSE(AsyncIoQueue::create(0).has_value());
  EXPECT_FALSE(AsyncIoQueue::create(-1, refusedSetup).has_value());
}

}  // namespace
}  // namespace ostvale::platform
