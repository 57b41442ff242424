#include "render/freed_memory.h"

#include <gtest/gtest.h>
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

}  // namespace
}  // namespace ostvale::render
