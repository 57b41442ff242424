#pragma once

#include <vector>

#include "core/records.h"

namespace ostvale::core {

// Token rates of four model sizes from a memory bandwidth in GB/s, assuming
// one generated token streams all weights once at 70 % of that bandwidth.
// Empty when the bandwidth is not above 0.
std::vector<ModelEstimate> modelEstimates(double bandwidthGBs);

}  // namespace ostvale::core
