#pragma once

#include <cstdio>
#include <string>

namespace ostvale::app {

// One line on standard output, flushed at once: the lines the headless runs
// and the self-checks print are read by other programs as they come.
inline void printStandardLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace ostvale::app
