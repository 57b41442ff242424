#pragma once

#include <string>
#include <vector>

namespace ostvale::app {

// Opens the one window with the one view model and runs until the user
// quits, or until a headless run has ended the program; returns the
// process's exit status.
int runApplication(int& argc, char** argv, const std::vector<std::string>& arguments);

}  // namespace ostvale::app
