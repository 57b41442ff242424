#include "platform/async_io.h"

#include <linux/aio_abi.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace ostvale::platform {
namespace {

// The C library has no wrappers for these calls.
long ioSetup(unsigned depth, aio_context_t* context) {
  return ::syscall(SYS_io_setup, depth, context);
}
long ioDestroy(aio_context_t context) { return ::syscall(SYS_io_destroy, context); }
long ioSubmit(aio_context_t context, long count, iocb** requests) {
  return ::syscall(SYS_io_submit, context, count, requests);
}
long ioGetEvents(aio_context_t context, long least, long most, io_event* events) {
  return ::syscall(SYS_io_getevents, context, least, most, events, nullptr);
}

}  // namespace

std::optional<AsyncIoQueue> AsyncIoQueue::create(int depth) {
  if (depth <= 0) return std::nullopt;
  aio_context_t context = 0;
  if (ioSetup(static_cast<unsigned>(depth), &context) != 0) return std::nullopt;
  return AsyncIoQueue(context, depth);
}

AsyncIoQueue::AsyncIoQueue(unsigned long context, int depth) : context_(context), depth_(depth) {}

AsyncIoQueue::AsyncIoQueue(AsyncIoQueue&& other) noexcept
    : context_(std::exchange(other.context_, 0)), depth_(other.depth_) {}

AsyncIoQueue::~AsyncIoQueue() {
  if (context_ != 0) ioDestroy(context_);
}

bool AsyncIoQueue::runBatch(Op op, int fd, void* buffer, size_t bytes,
                            std::span<const int64_t> offsets) {
  const long count = static_cast<long>(offsets.size());
  if (count > depth_) return false;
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
