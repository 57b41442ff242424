#pragma once

#include <cstdint>

namespace ostvale::platform {

// The processors this process may run on: its affinity mask, which also
// reflects the cgroup's cpuset, so `taskset -c 0,1` or a container limited
// to two CPUs counts 2. The online count when the mask cannot be read;
// never below 1.
int64_t activeProcessorCount();

}  // namespace ostvale::platform
