/*
 * Declares a runDisk overload that takes only a progress callback.
 */
#pragma once

#include <optional>

#include "core/phases.h"

namespace ostvale::core {

std::optional<DiskResults> runDisk(const ProgressFn& progress);

}  // namespace ostvale::core
