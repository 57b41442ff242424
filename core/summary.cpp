#include "core/summary.h"

namespace ostvale::core {

std::string summaryText(const MachineInfo&, const BenchResults&) { return {}; }

}  // namespace ostvale::core
