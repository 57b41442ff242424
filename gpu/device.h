#pragma once

#include <optional>
#include <string>

namespace ostvale::gpu {

// Name of the process's default device; nothing when there is no device.
std::optional<std::string> defaultDeviceName();

}  // namespace ostvale::gpu
