#include "render/freed_memory.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace ostvale::render {
namespace {

// Page faults of the calling thread while it allocates, writes and frees
// 160 blocks of 1 MB, as a frame's binning does on a thread of its own.
long faultsOfOneFrame() {
  rusage before{}, after{};
  getrusage(RUSAGE_THREAD, &before);
  std::vector<void*> blocks;
  for (int i = 0; i < 160; ++i) {
    void* block = std::malloc(1 << 20);
    if (!block) break;
    std::memset(block, i, 1 << 20);
    asm volatile("" : : "r"(block) : "memory");  // the writes stay
    blocks.push_back(block);
  }
  for (void* block : blocks) std::free(block);
  getrusage(RUSAGE_THREAD, &after);
  return after.ru_minflt - before.ru_minflt;
}

// The second frame on the same thread finds its memory still mapped. Without
// the setting glibc unmaps the thread's emptied heaps, and every page of the
// second frame faults again.
TEST(FreedMemory, AThreadsSecondFrameFindsItsMemoryMapped) {
  keepFreedHeapMemory();
  long first = 0, second = 0;
  std::thread([&] {
    first = faultsOfOneFrame();
    second = faultsOfOneFrame();
  }).join();
  releaseFreedHeapMemory();
  EXPECT_GT(first, 160 * 256 / 2) << "the first frame faults its pages in";
  EXPECT_LT(second, first / 20);
}

// How the main heap treats memory, seen from outside: glibc has no getter
// for its settings.
struct HeapBehaviour {
  bool largeBlockMapped = false;  // a block of 16 MB is mapped on its own
  size_t growth = 0;              // what it grows by when 64 KiB blocks fill it
  bool freedTopReturned = false;  // freeing 80 MB of them shrinks it again
};

// A block the compiler cannot leave out with its free().
void* allocate(size_t bytes) {
  void* block = std::malloc(bytes);
  asm volatile("" : : "r"(block) : "memory");
  return block;
}

// Measured on the calling thread, which is the main one in a test, so the
// blocks come from the main heap; it is trimmed first, so that no free
// memory of its own can serve them.
HeapBehaviour observeHeap() {
  HeapBehaviour seen;
  malloc_trim(0);
  const size_t mapsBefore = mallinfo2().hblks;
  void* large = allocate(16 << 20);
  seen.largeBlockMapped = mallinfo2().hblks > mapsBefore;
  std::free(large);
  malloc_trim(0);

  // 64 KiB blocks until one of them makes the heap grow, and at least 80 MB
  // of them. Nothing else is allocated meanwhile, so the last block borders
  // the heap's free top.
  constexpr size_t kMostBlocks = 4096, kLeastBlocks = 1280;  // 256 MB, 80 MB
  std::vector<void*> blocks;
  blocks.reserve(kMostBlocks);
  const size_t start = mallinfo2().arena;
  size_t grown = start;
  while (grown == start && blocks.size() < kMostBlocks) {
    blocks.push_back(allocate(64 << 10));
    grown = mallinfo2().arena;
  }
  seen.growth = grown - start;
  while (blocks.size() < kLeastBlocks) blocks.push_back(allocate(64 << 10));
  const size_t full = mallinfo2().arena;
  for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) std::free(*block);
  seen.freedTopReturned = mallinfo2().arena < full;
  return seen;
}

// While the phase keeps freed memory the heap holds large blocks, grows by
// its pad and keeps what is freed. Afterwards it behaves as glibc's own
// sliding settings make it behave once the device has freed its large
// blocks: blocks of 16 MB still come from the heap, which grows by the
// default pad and hands back a free top of more than 64 MB.
TEST(FreedMemory, TheCLibrarysSettingsComeBackAfterThePhase) {
  keepFreedHeapMemory();
  const HeapBehaviour kept = observeHeap();
  releaseFreedHeapMemory();
  const HeapBehaviour after = observeHeap();

  EXPECT_FALSE(kept.largeBlockMapped);
  EXPECT_GE(kept.growth, size_t{128} << 20);
  EXPECT_FALSE(kept.freedTopReturned);

  EXPECT_FALSE(after.largeBlockMapped) << "mmap threshold";
  EXPECT_GT(after.growth, size_t{128} << 10) << "top pad";
  EXPECT_LT(after.growth, size_t{1} << 20) << "top pad";
  EXPECT_TRUE(after.freedTopReturned) << "trim threshold";
}

}  // namespace
}  // namespace ostvale::render
