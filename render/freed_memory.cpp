#include "render/freed_memory.h"

#include <malloc.h>

#include <climits>

namespace ostvale::render {

namespace {

constexpr int kThreadHeapBytes = 64 << 20;       // glibc's heap size on 64-bit systems
constexpr int kLargestMmapThreshold = 32 << 20;  // half of it, the most glibc accepts

}  // namespace

void keepFreedHeapMemory() {
  mallopt(M_MMAP_THRESHOLD, kLargestMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  mallopt(M_TOP_PAD, 2 * kThreadHeapBytes);
}

void releaseFreedHeapMemory() { malloc_trim(0); }

}  // namespace ostvale::render
