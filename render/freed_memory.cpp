#include "render/freed_memory.h"

#include <malloc.h>

#include <climits>

namespace ostvale::render {

namespace {

constexpr int kThreadHeapBytes = 64 << 20;       // glibc's heap size on 64-bit systems
constexpr int kLargestMmapThreshold = 32 << 20;  // half of it, the most glibc accepts

// glibc's own starting values (2.36, 64-bit). The top pad's is 128 KiB, not
// the 0 that malloc.c names in its fallback: a first small allocation grows
// the main heap by 132 KiB.
constexpr int kDefaultMmapThreshold = 128 << 10;
constexpr int kDefaultTrimThreshold = 128 << 10;
constexpr int kDefaultTopPad = 128 << 10;

}  // namespace

void keepFreedHeapMemory() {
  mallopt(M_MMAP_THRESHOLD, kLargestMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  mallopt(M_TOP_PAD, 2 * kThreadHeapBytes);
}

void releaseFreedHeapMemory() {
  mallopt(M_MMAP_THRESHOLD, kDefaultMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kDefaultTrimThreshold);
  mallopt(M_TOP_PAD, kDefaultTopPad);
  malloc_trim(0);
}

}  // namespace ostvale::render
