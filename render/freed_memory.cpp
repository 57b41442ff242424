#include "render/freed_memory.h"

#include <malloc.h>

#include <climits>

namespace ostvale::render {

namespace {

constexpr int kThreadHeapBytes = 64 << 20;       // glibc's heap size on 64-bit systems
constexpr int kLargestMmapThreshold = 32 << 20;  // half of it, the most glibc accepts

// Where glibc's own settings stand once a process has freed a mapped block
// of 32 MB (2.36, 64-bit): its sliding mmap threshold at its ceiling, the
// trim threshold twice that, and the top pad it starts with (128 KiB, not
// the 0 that malloc.c names in its fallback: a first small allocation grows
// the main heap by 132 KiB).
constexpr int kSlidMmapThreshold = kLargestMmapThreshold;
constexpr int kSlidTrimThreshold = 2 * kLargestMmapThreshold;
constexpr int kDefaultTopPad = 128 << 10;

}  // namespace

void keepFreedHeapMemory() {
  mallopt(M_MMAP_THRESHOLD, kLargestMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  mallopt(M_TOP_PAD, 2 * kThreadHeapBytes);
}

void releaseFreedHeapMemory() {
  mallopt(M_MMAP_THRESHOLD, kSlidMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kSlidTrimThreshold);
  mallopt(M_TOP_PAD, kDefaultTopPad);
  malloc_trim(0);
}

}  // namespace ostvale::render
