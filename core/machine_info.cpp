#include "core/machine_info.h"

namespace ostvale::core {

MachineInfo readMachineInfo() { return {}; }

}  // namespace ostvale::core
