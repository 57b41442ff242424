#pragma once

#include <string>

namespace ostvale::platform {

// The value of one kernel variable, by the names the benchmark asks for,
// answered from /proc and /sys under `root` (a directory standing in for
// "/", so tests can hand in a small tree). Known names:
//   hw.ncpu, hw.activecpu        online logical CPUs
//   hw.memsize                   installed memory in bytes
//   machdep.cpu.brand_string     the CPU's brand text
//   hw.perflevel0.physicalcpu    physical performance cores of a hybrid CPU
//   hw.perflevel1.physicalcpu    physical efficiency cores of a hybrid CPU
//   kern.hv_vmm_present          "1" under a hypervisor, else "0"
//   hw.cpufrequency              the CPU's nominal clock in Hz
// Empty when this machine has no such value or the name is unknown.
std::string sysctl(const std::string& name, const std::string& root = "/");

}  // namespace ostvale::platform
