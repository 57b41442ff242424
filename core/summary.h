#pragma once

#include <string>

#include "core/records.h"

namespace ostvale::core {

// The plain-text report of a finished run, lines joined by "\n" with no
// line break after the last.
std::string summaryText(const MachineInfo& machine, const BenchResults& results);

}  // namespace ostvale::core
