#include "core/preflight.h"

namespace ostvale::core {

PreflightResults runPreflight() { return {}; }

}  // namespace ostvale::core
