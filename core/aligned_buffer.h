#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

namespace ostvale::core {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<unsigned char, FreeDeleter>;

// At least `bytes` bytes starting on a multiple of `alignment` (a power of
// two), rounded up to whole alignments as aligned_alloc wants; null when
// `bytes` is not positive or the allocation fails.
inline AlignedBuffer allocateAligned(uint64_t alignment, int64_t bytes) {
  if (bytes <= 0) return nullptr;
  uint64_t size = (static_cast<uint64_t>(bytes) + alignment - 1) & ~(alignment - 1);
  return AlignedBuffer(static_cast<unsigned char*>(std::aligned_alloc(alignment, size)));
}

// How a test gets its buffers: 64-byte aligned by default; tests hand in one
// that fails to show the test ends cleanly.
using BufferAllocator = std::function<AlignedBuffer(int64_t bytes)>;

inline AlignedBuffer allocateCacheAligned(int64_t bytes) { return allocateAligned(64, bytes); }

}  // namespace ostvale::core
