#pragma once

// What an uploaded result contains and when it is sent, shown row by row
// before a run.

#include <string>
#include <utility>
#include <vector>

#include "core/records.h"

namespace ostvale::upload {

// Twelve (label, value) rows: six describe this machine as it will be
// reported, six are the same for every machine of this build.
std::vector<std::pair<std::string, std::string>> uploadDisclosureLines(
    const core::MachineInfo& machine);

}  // namespace ostvale::upload
