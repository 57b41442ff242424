/*
 * Declares a runCPU overload that takes only a progress callback.
 */
#pragma once

#include <optional>

#include "core/phases.h"

namespace ostvale::core {

CPUResults runCPU(const ProgressFn& progress);

}  // namespace ostvale::core
