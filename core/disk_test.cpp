/*
 * Defines a runDisk that ignores progress and returns an empty optional.
 */
#include "core/disk_test.h"

namespace ostvale::core {

std::optional<DiskResults> runDisk(const ProgressFn&) { return {}; }

}  // namespace ostvale::core
