#pragma once

#include "core/run.h"

namespace ostvale::app {

// The run's steps as the program takes them: the core's own, with the suites
// above the core plugged in.
core::RunSteps programRunSteps();

}  // namespace ostvale::app
