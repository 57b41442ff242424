#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace ostvale::platform {

// Asks the kernel for an asynchronous I/O context for `depth` requests, as
// io_setup(2) does: 0 with the context stored, or -1 with errno set.
using AioSetup = std::function<long(unsigned depth, unsigned long* context)>;

// The system call itself.
long systemAioSetup(unsigned depth, unsigned long* context);

// Batches of same-sized requests on one descriptor, all of a batch in flight
// together whatever the number of cores: a kernel asynchronous I/O context
// hands the whole batch over in one call; where the kernel refuses one (a
// seccomp profile, aio-max-nr used up), `depth` threads each issue one
// blocking pread or pwrite of the batch. On a descriptor opened for direct
// I/O either way reaches the device with the whole batch.
class AsyncIoQueue {
 public:
  enum class Op { read, write };
  enum class Method { kernel, threads };

  // A queue for up to `depth` requests at a time: the kernel's context when
  // `setup` gives one, else threads; nothing when `depth` is not positive
  // or neither can be had.
  static std::optional<AsyncIoQueue> create(int depth, const AioSetup& setup = systemAioSetup);

  AsyncIoQueue(AsyncIoQueue&& other) noexcept;
  AsyncIoQueue& operator=(AsyncIoQueue&&) = delete;
  AsyncIoQueue(const AsyncIoQueue&) = delete;
  AsyncIoQueue& operator=(const AsyncIoQueue&) = delete;
  // Waits for any request still in flight, so the buffers it used must
  // outlive the queue.
  ~AsyncIoQueue();

  int depth() const { return depth_; }
  Method method() const { return threads_ ? Method::threads : Method::kernel; }

  // One request of `bytes` bytes at each offset (at most `depth` of them),
  // all on `fd` and all to or from `buffer`, handed over together; returns
  // once every one has completed. True only when each moved all its bytes.
  bool runBatch(Op op, int fd, void* buffer, size_t bytes, std::span<const int64_t> offsets);

 private:
  class Threads;

  AsyncIoQueue(unsigned long context, std::unique_ptr<Threads> threads, int depth);
  bool runKernelBatch(Op op, int fd, void* buffer, size_t bytes, std::span<const int64_t> offsets);

  unsigned long context_ = 0;
  std::unique_ptr<Threads> threads_;
  int depth_ = 0;
};

}  // namespace ostvale::platform
