#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ostvale::platform {

// Readers of the machine's state just before a run, each over `root` (a
// directory standing in for "/").

// The kernel's cumulative CPU time counters for the whole host, in ticks.
struct CpuTicks {
  uint64_t user = 0;
  uint64_t nice = 0;
  uint64_t system = 0;
  uint64_t idle = 0;
};

// The host line of /proc/stat; nothing when it cannot be read.
std::optional<CpuTicks> readCpuTicks(const std::string& root = "/");

// Bytes an unprivileged writer can still use on the volume holding `path`.
std::optional<uint64_t> availableBytes(const std::string& path = "/");

// "ac" when a mains or USB supply is online, else "battery" when a battery is
// discharging, else "unknown" (a machine with no power supply class at all).
std::string powerSource(const std::string& root = "/");

// The worst state over the thermal zones that have trip points: a zone at or
// past its critical trip is "critical", past a hot trip "serious", past a
// passive (throttling) trip "fair", below them "nominal". "unknown" when no
// zone can be read.
std::string thermalState(const std::string& root = "/");

// Whether the firmware's platform profile is set to low power.
bool lowPowerMode(const std::string& root = "/");

// Whether the file system holding `path` keeps its files in memory (tmpfs,
// ramfs); nothing when it cannot be asked.
std::optional<bool> isMemoryFileSystem(const std::string& path);

}  // namespace ostvale::platform
