#include "platform/async_io.h"

#include <linux/aio_abi.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ostvale::platform {
namespace {

static_assert(sizeof(aio_context_t) == sizeof(unsigned long));

// The C library has no wrappers for these calls.
long ioDestroy(aio_context_t context) { return ::syscall(SYS_io_destroy, context); }
long ioSubmit(aio_context_t context, long count, iocb** requests) {
  return ::syscall(SYS_io_submit, context, count, requests);
}
long ioGetEvents(aio_context_t context, long least, long most, io_event* events) {
  return ::syscall(SYS_io_getevents, context, least, most, events, nullptr);
}

// One blocking request, retried when a signal interrupts it before it moved
// anything.
ssize_t blockingRequest(AsyncIoQueue::Op op, int fd, void* buffer, size_t bytes, int64_t offset) {
  for (;;) {
    ssize_t n = op == AsyncIoQueue::Op::read ? ::pread(fd, buffer, bytes, offset)
                                             : ::pwrite(fd, buffer, bytes, offset);
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace

// Worker threads that stay for the queue's life, one per request of a batch,
// so a batch costs a wake-up and not a thread start. The hand-over is a
// counter the workers sleep on and a count of those still busy, with no
// lock, so they do not wake one after another behind a mutex.
class AsyncIoQueue::Threads {
 public:
  // Nothing when not all `count` threads can be started.
  static std::unique_ptr<Threads> start(int count) {
    std::unique_ptr<Threads> threads(new Threads);
    try {
      for (int i = 0; i < count; ++i)
        threads->workers_.emplace_back([t = threads.get(), i] { t->work(static_cast<size_t>(i)); });
    } catch (const std::system_error&) {
      return nullptr;  // the destructor stops those already started
    }
    return threads;
  }

  ~Threads() {
    stop_.store(true, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;

  bool runBatch(Op op, int fd, void* buffer, size_t bytes, std::span<const int64_t> offsets) {
    if (offsets.empty()) return true;
    // Every worker takes part, with a request or without, so none can still
    // be reading this batch when the next one is written.
    batch_ = Batch{op, fd, buffer, bytes, offsets};
    whole_.store(true, std::memory_order_relaxed);
    busy_.store(static_cast<uint32_t>(workers_.size()), std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    for (uint32_t busy; (busy = busy_.load(std::memory_order_acquire)) != 0;) busy_.wait(busy);
    return whole_.load(std::memory_order_relaxed);
  }

 private:
  struct Batch {
    Op op = Op::read;
    int fd = -1;
    void* buffer = nullptr;
    size_t bytes = 0;
    std::span<const int64_t> offsets;
  };

  Threads() = default;

  // Worker `index` issues the batch's request `index`, when it has one.
  void work(size_t index) {
    uint32_t seen = 0;
    for (;;) {
      generation_.wait(seen, std::memory_order_acquire);
      seen = generation_.load(std::memory_order_acquire);
      if (stop_.load(std::memory_order_relaxed)) return;
      const Batch& batch = batch_;
      if (index < batch.offsets.size()) {
        ssize_t n =
            blockingRequest(batch.op, batch.fd, batch.buffer, batch.bytes, batch.offsets[index]);
        if (n != static_cast<ssize_t>(batch.bytes)) whole_.store(false, std::memory_order_relaxed);
      }
      if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) busy_.notify_one();
    }
  }

  std::atomic<uint32_t> generation_{0};  // one more for each batch handed out
  std::atomic<bool> stop_{false};
  Batch batch_;                    // written only while every worker sleeps
  std::atomic<uint32_t> busy_{0};  // workers not yet done with the batch
  std::atomic<bool> whole_{true};
  std::vector<std::thread> workers_;
};

long systemAioSetup(unsigned depth, unsigned long* context) {
  return ::syscall(SYS_io_setup, depth, reinterpret_cast<aio_context_t*>(context));
}

std::optional<AsyncIoQueue> AsyncIoQueue::create(int depth, const AioSetup& setup) {
  if (depth <= 0) return std::nullopt;
  unsigned long context = 0;
  if (setup && setup(static_cast<unsigned>(depth), &context) == 0)
    return AsyncIoQueue(context, nullptr, depth);
  std::unique_ptr<Threads> threads = Threads::start(depth);
  if (!threads) return std::nullopt;
  return AsyncIoQueue(0, std::move(threads), depth);
}

AsyncIoQueue::AsyncIoQueue(unsigned long context, std::unique_ptr<Threads> threads, int depth)
    : context_(context), threads_(std::move(threads)), depth_(depth) {}

AsyncIoQueue::AsyncIoQueue(AsyncIoQueue&& other) noexcept
    : context_(std::exchange(other.context_, 0)),
      threads_(std::move(other.threads_)),
      depth_(other.depth_) {}

AsyncIoQueue::~AsyncIoQueue() {
  if (context_ != 0) ioDestroy(context_);
}

bool AsyncIoQueue::runBatch(Op op, int fd, void* buffer, size_t bytes,
                            std::span<const int64_t> offsets) {
  if (offsets.size() > static_cast<size_t>(depth_)) return false;
  if (threads_) return threads_->runBatch(op, fd, buffer, bytes, offsets);
  return runKernelBatch(op, fd, buffer, bytes, offsets);
}

bool AsyncIoQueue::runKernelBatch(Op op, int fd, void* buffer, size_t bytes,
                                  std::span<const int64_t> offsets) {
  const long count = static_cast<long>(offsets.size());
  std::vector<iocb> requests(offsets.size());
  std::vector<iocb*> pointers(offsets.size());
  for (size_t i = 0; i < offsets.size(); ++i) {
    iocb& r = requests[i];
    r.aio_lio_opcode = op == Op::read ? IOCB_CMD_PREAD : IOCB_CMD_PWRITE;
    r.aio_fildes = static_cast<uint32_t>(fd);
    r.aio_buf = reinterpret_cast<uint64_t>(buffer);
    r.aio_nbytes = bytes;
    r.aio_offset = offsets[i];
    pointers[i] = &r;
  }

  // A refused submission stops the batch; what was submitted is still
  // waited for, since the kernel writes into `buffer` until it completes.
  bool whole = true;
  long submitted = 0;
  while (submitted < count) {
    long n = ioSubmit(context_, count - submitted, pointers.data() + submitted);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      whole = false;
      break;
    }
    submitted += n;
  }

  std::vector<io_event> events(offsets.size());
  long completed = 0;
  while (completed < submitted) {
    long n = ioGetEvents(context_, submitted - completed, submitted - completed, events.data());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;  // the destructor still waits for the rest
    for (long i = 0; i < n; ++i)
      if (events[i].res != static_cast<int64_t>(bytes)) whole = false;
    completed += n;
  }
  return whole;
}

}  // namespace ostvale::platform
