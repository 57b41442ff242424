#pragma once

#include "extended/sustained_load.h"

namespace ostvale::extended {

// GPU loads of a tenth of a second on small dispatches, every dispatch its
// own window, so that a software device under the validation layer still
// gives enough windows.
inline SustainedLoadConfig smallGpuLoads() {
  SustainedLoadConfig c;
  c.loadSeconds = 0.1;
  c.windowSeconds = 1e-6;
  c.minTailSeconds = 0;
  c.minWindows = 6;
  c.edgeWindows = 3;
  c.warmupDispatches = 1;
  c.gemmThreadgroups = 64;
  c.gemmIterations = 64;
  c.readBytes = 1 << 20;
  return c;
}

}  // namespace ostvale::extended
