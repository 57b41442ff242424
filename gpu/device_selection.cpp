/*
 * Ranks the found devices and words the rejections, each in one pass over the candidates in the
 * driver's order.
 */
#include "gpu/device_selection.h"

namespace ostvale::gpu {

std::optional<size_t> chooseDevice(const std::vector<DeviceCandidate>& candidates) {
  std::optional<size_t> best;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (!candidates[i].missing.empty()) continue;
    // Strict < keeps the first of a kind; a lower enumerator ranks higher.
    if (!best || candidates[i].kind < candidates[*best].kind) best = i;
  }
  return best;
}

std::string rejectionReasons(const std::vector<DeviceCandidate>& candidates) {
  std::string text;
  for (const DeviceCandidate& c : candidates) {
    if (c.missing.empty()) continue;
    if (!text.empty()) text += "; ";
    text += c.name + ": " + c.missing;
  }
  return text;
}

}  // namespace ostvale::gpu
