#pragma once

// The summary's cache-latency lines. Header-only so the summary in core can
// print them without linking the extended library.

#include <string>
#include <vector>

#include "core/format.h"
#include "extended/expanded_records.h"

namespace ostvale::extended {

inline constexpr const char* kCacheLatencyMethod =
    "random pointer chase, single-cycle permutation, mean of 5 passes";

// One line per point, e.g. "Cache 8 KiB     1.23 ns per random load".
inline std::vector<std::string> cacheLatencyReportLines(const CacheLatencyResults& results) {
  constexpr int64_t kMiB = 1048576;
  std::vector<std::string> lines;
  lines.reserve(results.points.size());
  for (const CacheLatencyPoint& point : results.points) {
    std::string label = point.bytes >= kMiB ? std::to_string(point.bytes / kMiB) + " MiB"
                                            : std::to_string(point.bytes / 1024) + " KiB";
    label.resize(9, ' ');
    lines.push_back(
        core::formatC("Cache %s %.2f ns per random load", label.c_str(), point.latencyNs));
  }
  return lines;
}

}  // namespace ostvale::extended
