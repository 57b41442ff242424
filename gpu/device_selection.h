#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ostvale::gpu {

// The kinds of Vulkan device, best first for a benchmark of the machine.
enum class DeviceKind { discrete, integrated, virtualGpu, cpu, other };

// One physical device as the layer found it.
struct DeviceCandidate {
  std::string name;
  DeviceKind kind = DeviceKind::other;
  // What the layer needs and the device lacks; empty when it is usable.
  std::string missing;
};

// The best usable candidate: discrete, then integrated, then virtual, then
// CPU, then any other; the first of its kind in the driver's order. Nothing
// when none is usable.
std::optional<size_t> chooseDevice(const std::vector<DeviceCandidate>& candidates);

// "name: missing" for every unusable candidate, joined with "; ".
std::string rejectionReasons(const std::vector<DeviceCandidate>& candidates);

}  // namespace ostvale::gpu
