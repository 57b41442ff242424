#include "core/memory_test.h"

namespace ostvale::core {

MemoryResults runMemory(const ProgressFn&) { return {}; }

}  // namespace ostvale::core
