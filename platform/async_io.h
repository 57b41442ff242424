#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ostvale::platform {

// A kernel asynchronous I/O context: a batch of requests goes to the device
// in one call, so all of them are in flight together whatever the number of
// cores. On a descriptor opened for direct I/O no request waits in the
// submitting thread.
class AsyncIoQueue {
 public:
  enum class Op { read, write };

  // A context for up to `depth` requests at a time; nothing when the kernel
  // has no asynchronous I/O to give.
  static std::optional<AsyncIoQueue> create(int depth);

  AsyncIoQueue(AsyncIoQueue&& other) noexcept;
  AsyncIoQueue& operator=(AsyncIoQueue&&) = delete;
  AsyncIoQueue(const AsyncIoQueue&) = delete;
  AsyncIoQueue& operator=(const AsyncIoQueue&) = delete;
  // Waits for any request still in flight, so the buffers it used must
  // outlive the queue.
  ~AsyncIoQueue();

  int depth() const { return depth_; }

  // One request of `bytes` bytes at each offset (at most `depth` of them),
  // all on `fd` and all to or from `buffer`, handed over together; returns
  // once every one has completed. True only when each moved all its bytes.
  bool runBatch(Op op, int fd, void* buffer, size_t bytes, std::span<const int64_t> offsets);

 private:
  AsyncIoQueue(unsigned long context, int depth);

  unsigned long context_ = 0;
  int depth_ = 0;
};

}  // namespace ostvale::platform
