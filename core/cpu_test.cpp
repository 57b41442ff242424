/*
 * Defines a runCPU that ignores progress and returns default-constructed CPUResults.
 */
#include "core/cpu_test.h"

namespace ostvale::core {

CPUResults runCPU(const ProgressFn&) { return {}; }

}  // namespace ostvale::core
