#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/records.h"
#include "gpu/device.h"

namespace ostvale::core {

using GpuNameFn = std::function<std::optional<std::string>()>;

// What the machine is: CPU, operating system, cores, memory, GPU, model and
// storage, read from the system under `root`. Never fails: a value that
// cannot be read takes its fallback ("Unknown chip", "Unknown GPU", empty, 0).
MachineInfo readMachineInfo(const std::string& root = "/",
                            const GpuNameFn& gpuName = gpu::defaultDeviceName);

// A kernel value's text as a whole number: an optional sign and decimal
// digits only, within 64 bits; anything else is 0.
int64_t parseWholeNumber(const std::string& text);

// Physical memory from its size in bytes (any floating-point text), in GiB to
// the nearest whole number, halves away from zero; 0 when unparsable.
int64_t ramGBFromMemsize(const std::string& text);

}  // namespace ostvale::core
