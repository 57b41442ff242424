#pragma once

#include <string>

namespace ostvale::platform {

// The value of one kernel variable, by the names the benchmark asks for
// ("hw.ncpu", "hw.memsize", ...), answered from /proc and /sys under `root`.
// Empty when this machine has no such value or the name is unknown.
std::string sysctl(const std::string& name, const std::string& root = "/");

}  // namespace ostvale::platform
