#pragma once

#include <string>
#include <vector>

namespace ostvale::platform {

// The command line this process was started with, the program's path first,
// as the kernel keeps it (proc/self/cmdline under `root`, a directory standing
// in for "/"). Any part of the program can read it without main() handing it
// down; empty when it cannot be read.
std::vector<std::string> processArguments(const std::string& root = "/");

}  // namespace ostvale::platform
