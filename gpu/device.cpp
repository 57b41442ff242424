#include "gpu/device.h"

namespace ostvale::gpu {

std::optional<std::string> defaultDeviceName() { return std::nullopt; }

}  // namespace ostvale::gpu
