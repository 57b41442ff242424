/*
 * Counts the CPUs this process may run on from its affinity mask, retrying with a doubled mask
 * while the kernel rejects the size, else falls back to the online count.
 */
#include "platform/processors.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace ostvale::platform {

int64_t activeProcessorCount() {
  // The mask is sized for the kernel's CPU limit, which may exceed CPU_SETSIZE.
  for (int cpus = 1024; cpus <= 1 << 20; cpus *= 2) {
    size_t size = CPU_ALLOC_SIZE(cpus);
    std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(cpus),
                                                         [](cpu_set_t* s) { CPU_FREE(s); });
    if (!set) break;
    CPU_ZERO_S(size, set.get());
    if (sched_getaffinity(0, size, set.get()) == 0) {
      int count = CPU_COUNT_S(size, set.get());
      if (count > 0) return count;
      break;
    }
    // EINVAL means the mask is smaller than the kernel's CPU limit; any other error ends the
    // retries.
    if (errno != EINVAL) break;
  }
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? online : 1;
}

}  // namespace ostvale::platform
