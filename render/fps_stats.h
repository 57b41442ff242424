#pragma once

#include <vector>

namespace ostvale::render {

// Frame statistics of the scenes, in double precision. Each takes its list
// by value and never changes the caller's.

// The median; 0 for an empty list, the mean of the two middle values for an
// even count.
double fpsMedian(std::vector<double> values);

// The "1% low" frame rate: 1 / the mean of the slowest ceiling(1%) of the
// frame times (at least one), in frames per second; 0 for an empty list.
double fpsMeanSlowestOnePercent(std::vector<double> frameSeconds);

// The 99th-percentile frame time in milliseconds (nearest rank); 0 for an
// empty list.
double fpsP99Ms(std::vector<double> frameSeconds);

}  // namespace ostvale::render
