#pragma once

#include "core/records.h"

namespace ostvale::core {

// The conditions just before a run; takes about five seconds.
PreflightResults runPreflight();

}  // namespace ostvale::core
