#pragma once

#include "core/records.h"

namespace ostvale::core {

MachineInfo readMachineInfo();

}  // namespace ostvale::core
