/*
 * Declares a runGPU taking only a progress callback; an absent result means no figures.
 */
#pragma once

#include <optional>

#include "core/phases.h"

namespace ostvale::core {

std::optional<GPUResults> runGPU(const ProgressFn& progress);

}  // namespace ostvale::core
