/*
 * Declares a runMemory taking only a progress callback, returning bandwidth figures.
 */
#pragma once

#include <optional>

#include "core/phases.h"

namespace ostvale::core {

MemoryResults runMemory(const ProgressFn& progress);

}  // namespace ostvale::core
